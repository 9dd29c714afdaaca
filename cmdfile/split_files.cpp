#include "cmdfile/split_files.h"

#include "platform/files.h"
#include "platform/seam.h"

namespace qv {

namespace {

String Reason(std::uint32_t code) {
  String text = platform::Current().FormatSystemMessage(code);
  if (text.empty()) text = Format(u"System error %u.", code);
  return text;
}

}  // namespace

String FullFileName(const String& name) {
  String full;
  if (platform::Current().GetFullPathName(name, full) != platform::kOk || full.empty()) full = name;
  return full;
}

bool NamesSameFile(const String& a, const String& b) { return EqualsNoCase(FullFileName(a), FullFileName(b)); }

SplitWriteCounts WriteSplitFiles(TFileBase& list, const String& file, TextEncoding mainEncoding,
                                 std::optional<TextEncoding> includeEncoding) {
  platform::Platform& os = platform::Current();
  const String include = list.IncludeFileName();
  if (NamesSameFile(include, file))
    throw CmdFileError(u"Include file " + include + u" is " + file + u" itself: nothing was written");

  // What the include file holds now, so that it can be put back when the
  // main part cannot be written after it.
  const String includeFull = FullFileName(include);
  const bool includeExisted = os.FileExists(includeFull);
  Bytes includeBefore;
  if (includeExisted) {
    const std::uint32_t rc = os.ReadWholeFile(includeFull, includeBefore);
    if (rc != platform::kOk) throw CmdFileError(u"Cannot read file " + include + u" : " + Reason(rc));
  }

  // The main part's image is made before anything is written, so that a
  // failed conversion writes nothing at all.
  SplitWriteCounts counts;
  Bytes mainBytes;
  std::uint32_t rc = list.SaveToBytes(mainEncoding, mainBytes, &counts.main);
  if (rc != platform::kOk) throw CmdFileError(u"Cannot write file " + file + u" : " + Reason(rc));

  counts.include = includeEncoding ? list.WriteInclude(*includeEncoding) : list.WriteInclude();

  rc = WriteFileReplacing(FullFileName(file), mainBytes);
  if (rc == platform::kOk) return counts;

  String text = u"Cannot write file " + file + u" : " + Reason(rc);
  const std::uint32_t undo = includeExisted ? WriteFileReplacing(includeFull, includeBefore) : os.DeleteFile(includeFull);
  if (undo == platform::kOk)
    text += u"; " + include + u" was put back as it was";
  else
    text += u"; " + include + u" could not be put back : " + Reason(undo);
  throw CmdFileError(text);
}

}  // namespace qv
