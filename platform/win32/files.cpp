// Files, folders and volumes.
#include <vector>

#include "platform/win32/win32_platform.h"

namespace qv::platform::win32 {

// The raw attribute word is copied out even on failure, so the caller then holds
// INVALID_FILE_ATTRIBUTES. The result carries the system error, or kErrFileNotFound when the call
// set none.
std::uint32_t Win32Platform::GetFileAttributes(const String& path, std::uint32_t& attributes) {
  DWORD a = ::GetFileAttributesW(W(path));
  attributes = a;
  return a == INVALID_FILE_ATTRIBUTES ? LastErrorOr(kErrFileNotFound) : kOk;
}

std::uint32_t Win32Platform::CreateDirectory(const String& path) {
  return ::CreateDirectoryW(W(path), nullptr) ? kOk : LastErrorOr(kErrPathNotFound);
}

std::uint32_t Win32Platform::RemoveDirectory(const String& path) {
  return ::RemoveDirectoryW(W(path)) ? kOk : LastErrorOr(kErrPathNotFound);
}

std::uint32_t Win32Platform::OpenFile(const String& path, std::uint32_t access, std::uint32_t share,
                                      Disposition disposition, Handle& file) {
  // Clearing the handle first means a failed open leaves 0 in the caller's handle rather than an
  // older value.
  file = 0;
  HANDLE h = ::CreateFileW(W(path), access, share, nullptr, static_cast<DWORD>(disposition), FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with a null handle, so that is the
  // value tested.
  if (h == INVALID_HANDLE_VALUE) return LastErrorOr(kErrFileNotFound);
  file = ToHandle(h);
  return kOk;  // OpenAlways/CreateAlways leave ERROR_ALREADY_EXISTS behind on success: not a failure
}

std::uint32_t Win32Platform::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  DWORD got = 0;
  BOOL ok = ::ReadFile(ToHANDLE(file), buffer, size, &got, nullptr);
  // The count is copied out whether or not ReadFile succeeded. It is 0 when the call stored
  // nothing.
  read = got;
  return ok ? kOk : LastErrorOr(kErrInvalidHandle);
}

std::uint32_t Win32Platform::WriteFile(Handle file, const void* data, std::uint32_t size, std::uint32_t& written) {
  DWORD put = 0;
  BOOL ok = ::WriteFile(ToHANDLE(file), data, size, &put, nullptr);
  written = put;
  return ok ? kOk : LastErrorOr(kErrInvalidHandle);
}

std::uint32_t Win32Platform::SeekToEnd(Handle file, std::uint64_t& newPosition) {
  // Moving by zero from FILE_END puts the pointer at the end of the file. SetFilePointerEx reports
  // that position, which is the file's current size.
  LARGE_INTEGER zero{}, pos{};
  if (!::SetFilePointerEx(ToHANDLE(file), zero, &pos, FILE_END)) return LastErrorOr(kErrInvalidHandle);
  newPosition = static_cast<std::uint64_t>(pos.QuadPart);
  return kOk;
}

std::uint32_t Win32Platform::GetFileSize(Handle file, std::uint64_t& size) {
  LARGE_INTEGER s{};
  if (!::GetFileSizeEx(ToHANDLE(file), &s)) return LastErrorOr(kErrInvalidHandle);
  size = static_cast<std::uint64_t>(s.QuadPart);
  return kOk;
}

std::uint32_t Win32Platform::GetFileWriteTimeOf(Handle file, FileTime& lastWrite) {
  // On any failure lastWrite stays 0 from this reset.
  lastWrite = 0;
  FILETIME written{};
  if (!::GetFileTime(ToHANDLE(file), nullptr, nullptr, &written)) return LastErrorOr(kErrInvalidHandle);
  lastWrite = ToFileTime(written);
  return kOk;
}

std::uint32_t Win32Platform::DeleteFile(const String& path) {
  return ::DeleteFileW(W(path)) ? kOk : LastErrorOr(kErrFileNotFound);
}

std::uint32_t Win32Platform::ReplaceFileWith(const String& from, const String& to) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing `to`. MOVEFILE_WRITE_THROUGH
  // makes the call return only once the move is flushed to disk.
  return ::MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? kOk
             : LastErrorOr(kErrFileNotFound);
}

std::uint32_t Win32Platform::ReplaceFileKeeping(const String& replaced, const String& replacement,
                                                const String& backup) {
  // WOrNull turns an empty backup into a null pointer, so no backup copy of the replaced file is
  // kept in that case.
  return ::ReplaceFileW(W(replaced), W(replacement), WOrNull(backup), 0, nullptr, nullptr)
             ? kOk
             : LastErrorOr(kErrUnableToMoveReplacement);
}

std::uint32_t Win32Platform::GetTempFileName(const String& folder, const String& prefix, String& path,
                                             std::uint32_t unique) {
  path.clear();
  wchar_t buffer[MAX_PATH + 1] = {};
  // With unique 0 the system picks the number and creates an empty file. With a nonzero unique it
  // only forms the name and creates nothing.
  if (::GetTempFileNameW(W(folder), W(prefix), unique, buffer) == 0) return LastErrorOr(kErrPathNotFound);
  path = PlainPath(FromW(buffer));
  return kOk;
}

std::uint32_t Win32Platform::GetTempPath(String& path) {
  path.clear();
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  // On success GetTempPathW returns the length without the terminator. When the buffer is too
  // small it returns the size it needed, so any value above MAX_PATH + 1 means the path did not
  // fit.
  if (n == 0 || n > MAX_PATH + 1) return LastErrorOr(kErrInsufficientBuffer);
  path = PlainPath(FromW(buffer, n));
  return kOk;
}

std::uint32_t Win32Platform::GetFullPathName(const String& path, String& full) {
  full.clear();
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    // On success the returned length excludes the terminator and is below the buffer size.
    // Otherwise the return is the size needed. For example, a 400-character result first returns
    // 401 against 261 slots; the buffer grows to 402, and the next call returns 400.
    DWORD n = ::GetFullPathNameW(W(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return LastErrorOr(kErrInvalidName);
    if (n < buffer.size()) {
      full = PlainPath(FromW(buffer.data(), n));
      return kOk;
    }
    buffer.resize(n + 1);  // n is the size needed, terminator included
  }
}

std::uint32_t Win32Platform::FindFirstFileWriteTime(const String& pattern, FileTime& lastWrite) {
  lastWrite = 0;
  WIN32_FIND_DATAW data{};
  HANDLE h = ::FindFirstFileW(W(pattern), &data);
  // FindFirstFileW fills data with the first match only. The search handle is closed at once
  // because only that entry's write time is used.
  if (h == INVALID_HANDLE_VALUE) return LastErrorOr(kErrFileNotFound);
  ::FindClose(h);
  lastWrite = ToFileTime(data.ftLastWriteTime);
  return kOk;
}

DriveType Win32Platform::GetDriveType(const String& rootPath) {
  UINT t = ::GetDriveTypeW(WOrNull(rootPath));
  // The cast relies on DriveType using the same numbers as the DRIVE_* codes. Any code above
  // DRIVE_RAMDISK becomes Unknown.
  return t <= DRIVE_RAMDISK ? static_cast<DriveType>(t) : DriveType::Unknown;
}

std::uint32_t Win32Platform::GetVolumeInformation(const String& rootPath, std::uint32_t& fileSystemFlags,
                                                  String& fileSystemName, String* volumeName,
                                                  std::uint32_t* serialNumber) {
  // Every output is reset first, so a failure always leaves empty strings and zeros. The optional
  // outputs are touched only when their pointers are non-null.
  fileSystemFlags = 0;
  fileSystemName.clear();
  if (volumeName) volumeName->clear();
  if (serialNumber) *serialNumber = 0;
  DWORD flags = 0;
  DWORD serial = 0;
  wchar_t fsName[MAX_PATH + 1] = {};
  wchar_t label[MAX_PATH + 1] = {};
  // The maximum component length is not requested (nullptr). An empty rootPath becomes null
  // through WOrNull.
  if (!::GetVolumeInformationW(WOrNull(rootPath), label, MAX_PATH + 1, &serial, nullptr, &flags, fsName, MAX_PATH + 1))
    return LastErrorOr(kErrPathNotFound);
  fileSystemFlags = flags;
  fileSystemName = FromW(fsName);
  if (volumeName) *volumeName = FromW(label);
  if (serialNumber) *serialNumber = serial;
  return kOk;
}

}  // namespace qv::platform::win32
