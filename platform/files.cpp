#include "platform/files.h"

namespace qv {

using namespace platform;

String ExtractFilePath(StringView path) {
  const std::size_t slash = path.find_last_of(u'\\');
  return slash == StringView::npos ? String() : String(path.substr(0, slash + 1));
}

std::uint32_t ForceDirectories(StringView folderIn) {
  Platform& os = Current();
  const String folder = WithoutTrailingBackslash(folderIn);
  if (folder.empty()) return kErrPathNotFound;
  if (os.DirectoryExists(folder)) return kOk;
  // Stop at a drive root ("C:") or a share root ("\\SRV\SHARE"), which
  // cannot be created.
  const String parent = WithoutTrailingBackslash(ExtractFilePath(folder));
  const bool parentIsRoot = parent.size() <= 2 || (parent.size() > 2 && parent[0] == u'\\' && parent[1] == u'\\' &&
                                                    parent.find(u'\\', parent.find(u'\\', 2) + 1) == String::npos);
  if (!parent.empty() && !parentIsRoot) {
    const std::uint32_t rc = ForceDirectories(parent);
    if (rc != kOk) return rc;
  }
  const std::uint32_t rc = os.CreateDirectory(folder);
  if (rc == kOk || rc == kErrAlreadyExists) return os.DirectoryExists(folder) ? kOk : rc;
  return rc;
}

std::uint32_t WriteFileReplacing(StringView pathIn, const Bytes& contents) {
  Platform& os = Current();
  const String path(pathIn);
  const String folder = ExtractFilePath(path);
  String temporary;
  std::uint32_t rc = os.GetTempFileName(folder, u"QVW", temporary);
  if (rc != kOk) return rc;
  rc = os.WriteWholeFile(temporary, contents);
  if (rc != kOk) {
    os.DeleteFile(temporary);
    return rc;
  }

  // An existing file is replaced so that it keeps its access list and
  // attributes: a renamed temporary file would carry the folder's default
  // access list instead. The old file goes to a backup name of our own
  // (created empty here, so no other file's name is taken) until the new
  // one is in place.
  const bool existed = os.FileExists(path);
  String backup;
  rc = os.GetTempFileName(folder, u"QVB", backup);
  if (rc != kOk) {
    os.DeleteFile(temporary);
    return rc;
  }
  rc = os.ReplaceFileKeeping(path, temporary, backup);
  if (rc == kOk) {
    os.DeleteFile(backup);
    return kOk;
  }
  if (rc == kErrFileNotFound && !os.FileExists(path)) {
    // No file to replace: the temporary file only takes its name.
    os.DeleteFile(backup);
    rc = os.ReplaceFileWith(temporary, path);
    if (rc != kOk) os.DeleteFile(temporary);
    return rc;
  }
  // The replacement failed part way (1176, 1177) or not at all. When the
  // old file has already left its name, it is put back from the backup
  // (which is only our empty placeholder when there was no old file). The
  // temporary file and the backup are removed only while the file itself
  // is in place or there was none; otherwise they may hold the only copies.
  const bool hadFile = existed || rc == kErrUnableToMoveReplacement || rc == kErrUnableToMoveReplacement2;
  if (hadFile && !os.FileExists(path) && os.FileExists(backup)) os.ReplaceFileWith(backup, path);
  if (!hadFile || os.FileExists(path)) {
    os.DeleteFile(temporary);
    os.DeleteFile(backup);
  }
  return rc;
}

}  // namespace qv
