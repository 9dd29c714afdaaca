// The real Win32 platform against the Windows API (run under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/default_platform.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "platform/win32/win32_platform.h"
#include "tests/win32/abandon_dialog.h"

using namespace qv;
using namespace qv::platform;

namespace {

// Every test reaches the Win32 platform through this one object; the raw Win32 calls in the tests
// only prepare the machine or look at it afterwards.
Platform& P() { return DefaultPlatform(); }

// The casts rely on wchar_t being 16 bits wide on Windows, the same width as char16_t. The input
// must be null-terminated.
String FromWide(const wchar_t* s) { return String(reinterpret_cast<const char16_t*>(s)); }
const wchar_t* Wide(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds the little-endian UTF-16 bytes with two zero bytes after them, the form a REG_SZ value
// has in the registry. For example, u"ab" gives 61 00 62 00 00 00.
Bytes Utf16Z(const String& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}

// A fresh folder under the temporary folder, removed with its files.
class ScratchFolder {
 public:
  // An empty base means the temporary folder, with its trailing backslash removed so the name
  // below has only one separator.
  explicit ScratchFolder(const String& base = u"") {
    String root = base;
    if (root.empty()) {
      wchar_t temp[MAX_PATH + 1] = {};
      GetTempPathW(MAX_PATH + 1, temp);
      root = WithoutTrailingBackslash(FromWide(temp));
    }
    // Process ids come round again: a folder an interrupted earlier run
    // left behind is passed over, not reused.
    static int counter = 0;
    std::uint32_t rc = 0;
    do {
      // The counter is static, so folders made in one process get distinct numbers even within a
      // single test. The name is qvw32_<process id>_<counter>.
      path_ = Format(u"%s\\qvw32_%u_%d", root, static_cast<unsigned>(GetCurrentProcessId()), ++counter);
      rc = P().CreateDirectory(path_);
    } while (rc == ERROR_ALREADY_EXISTS && counter < 10000);
    EXPECT_EQ(rc, 0u) << ToUtf8(path_);
  }
  // Clears one level below the folder. Each entry is made writable, then tried both as a file and
  // as an empty folder, so whichever call fits removes it, and last comes the folder itself.
  ~ScratchFolder() {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(path_ + u"\\*"), &data);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        String name = FromWide(data.cFileName);
        if (name != u"." && name != u"..") {
          SetFileAttributesW(Wide(path_ + u"\\" + name), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(Wide(path_ + u"\\" + name));
          RemoveDirectoryW(Wide(path_ + u"\\" + name));
        }
      } while (FindNextFileW(h, &data));
      FindClose(h);
    }
    RemoveDirectoryW(Wide(path_));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const String& path() const { return path_; }
  // Joins a name under the folder with one backslash, e.g. dir / u"data.bin".
  String operator/(const char16_t* name) const { return path_ + u"\\" + name; }

 private:
  String path_;
};

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version and Windows' ntdll does not, so the lookup tells the two
  // apart.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

String TestKeyPath() {
  // The key carries the process id, so concurrent runs of this program never write the same key.
  return Format(u"Software\\Norva\\Tests\\Win32Platform\\%u", static_cast<unsigned>(GetCurrentProcessId()));
}

std::string UncRootOrEmpty() {
  const char* root = std::getenv("QV_TEST_UNC_ROOT");
  return root ? root : "";
}

// Starts this very test program again, running only the given child test,
// with one variable set for it; returns its exit code.
std::uint32_t RunChild(const String& program, const char* filter, const String& variable, const String& value,
                       std::uint32_t timeoutMs = 30000) {
  // The started copy inherits this process's environment when it is created. The variable is
  // therefore set just before the start and removed as soon as CreateProcess returns.
  EXPECT_TRUE(P().SetEnvironmentVariable(variable, value));
  Handle process = 0;
  std::uint32_t rc =
      P().CreateProcess(u"\"" + program + u"\" --gtest_filter=" + FromUtf8(filter), u"", SW_HIDE, process);
  P().SetEnvironmentVariable(variable, std::nullopt);
  EXPECT_EQ(rc, 0u);
  // 0xFFFFFFFF is returned when nothing started, so a caller expecting 0 still fails, in addition
  // to the EXPECT above.
  if (rc != 0) return 0xFFFFFFFFu;
  EXPECT_EQ(P().WaitForProcess(process, timeoutMs), kWaitObject0);
  std::uint32_t code = 0xFFFFFFFFu;
  // `code` keeps 0xFFFFFFFF when the exit code cannot be read, which again fails a caller that
  // expects 0.
  EXPECT_EQ(P().GetExitCodeProcess(process, code), 0u);
  P().CloseHandle(process);
  return code;
}

}  // namespace

// ------------------------------------------------------------------ paths

TEST(Win32SeamPaths, PrefixedAndWineFormsBecomePlain) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  for (const Case& c : {
           Case{u"\\\\?\\C:\\Program Files\\x.exe", u"C:\\Program Files\\x.exe"},
           Case{u"\\\\?\\UNC\\SRV\\NORVA\\x.exe", u"\\\\SRV\\NORVA\\x.exe"},
           Case{u"\\\\?\\unc\\srv\\norva", u"\\\\srv\\norva"},
           Case{u"\\??\\D:\\data", u"D:\\data"},
           Case{u"\\??\\UNC\\SRV\\S\\f", u"\\\\SRV\\S\\f"},
           Case{u"UNC\\SRV\\NORVA\\NORVACONNECT.exe", u"\\\\SRV\\NORVA\\NORVACONNECT.exe"},
           // Already plain, or without a plain form: unchanged.
           Case{u"C:\\UNC\\x", u"C:\\UNC\\x"},
           Case{u"\\\\SRV\\UNC\\x", u"\\\\SRV\\UNC\\x"},
           Case{u"\\\\?\\Volume{0b1f}\\x", u"\\\\?\\Volume{0b1f}\\x"},
           Case{u"UNC\\\\x", u"UNC\\\\x"},
           Case{u"UNC", u"UNC"},
           Case{u"", u""},
       }) {
    EXPECT_EQ(win32::PlainPath(c.in), c.out) << ToUtf8(c.in);
  }
}

TEST(Win32SeamPaths, ProgramFileNameIsPlain) {
  const String self = P().ModuleFileName(0);
  ASSERT_GE(self.size(), 4u);
  EXPECT_TRUE(EndsWithNoCaseAscii(self, u"\\qv_win32_tests.exe")) << ToUtf8(self);
  EXPECT_TRUE(self[1] == u':' || self.substr(0, 2) == u"\\\\") << ToUtf8(self);
  EXPECT_NE(self.substr(0, 4), u"\\\\?\\");
  // This code is linked into the program, so its module is the program.
  EXPECT_EQ(P().ModuleFileName(P().CurrentModule()), self);
  EXPECT_FALSE(P().CurrentModuleIsLibrary());
}

TEST(Win32SeamPaths, FullPathNameIsPlainAndAbsolute) {
  wchar_t cwd[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, cwd);
  String full;
  // Resolution is textual, so "sub\.." cancels out and the result is the current folder plus
  // file.txt.
  ASSERT_EQ(P().GetFullPathName(u"sub\\..\\file.txt", full), 0u);
  EXPECT_EQ(full, WithTrailingBackslash(FromWide(cwd)) + u"file.txt");
  // A prefixed input must come back plain; only its drive root is checked, since the rest depends
  // on the machine.
  ASSERT_EQ(P().GetFullPathName(u"\\\\?\\C:\\windows\\..\\x", full), 0u);
  EXPECT_EQ(full.substr(0, 3), u"C:\\");
}

// ---------------------------------------------------------------- registry

TEST(Win32SeamRegistry, EveryValueKindRoundTrips) {
  const String keyPath = TestKeyPath();
  Handle key = 0;
  ASSERT_EQ(P().RegCreateKey(RootKey::CurrentUser, keyPath, kKeyAllAccess, key), 0u);
  ASSERT_NE(key, 0u);

  struct Case {
    const char16_t* name;
    RegType type;
    Bytes data;
  };
  // Each value kind is covered, including a zero-length binary value, the unnamed default value
  // (empty name) and a 100000-byte value. These cover the empty, nameless and large cases of the
  // sizing query.
  const Case cases[] = {
      {u"Sz", RegType::Sz, Utf16Z(u"plain text")},
      {u"Expand", RegType::ExpandSz, Utf16Z(u"%SystemRoot%\\x")},
      {u"Binary", RegType::Binary, Bytes{0, 1, 2, 0xFF}},
      {u"EmptyBinary", RegType::Binary, Bytes{}},
      {u"Dword", RegType::Dword, Bytes{0x78, 0x56, 0x34, 0x12}},
      {u"Qword", RegType::Qword, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {u"Multi", RegType::MultiSz, Bytes{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"", RegType::Sz, Utf16Z(u"the default value")},
      {u"Long", RegType::Binary, Bytes(100000, 0x5A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    ASSERT_EQ(P().RegSetValue(key, c.name, c.type, c.data), 0u);
    RegValue sized;
    // The false form reports the type and a data vector of the value's length without reading the
    // value; the true form below also fills the bytes.
    ASSERT_EQ(P().RegQueryValue(key, c.name, sized, false), 0u);
    EXPECT_EQ(sized.type, c.type);
    EXPECT_EQ(sized.data.size(), c.data.size());
    RegValue full;
    ASSERT_EQ(P().RegQueryValue(key, c.name, full, true), 0u);
    EXPECT_EQ(full.type, c.type);
    EXPECT_EQ(full.data, c.data);
  }
  P().RegCloseKey(key);

  // Reopened for reading: the values are there; deleting needs write access.
  ASSERT_EQ(P().RegOpenKey(RootKey::CurrentUser, keyPath, kKeyRead, key), 0u);
  RegValue v;
  EXPECT_EQ(P().RegQueryValue(key, u"Dword", v, true), 0u);
  // A key opened for reading only refuses the delete with kErrAccessDenied and leaves the value in
  // place.
  EXPECT_EQ(P().RegDeleteValue(key, u"Dword"), kErrAccessDenied);
  P().RegCloseKey(key);

  ASSERT_EQ(P().RegOpenKey(RootKey::CurrentUser, keyPath, kKeyWrite | kKeyRead, key), 0u);
  EXPECT_EQ(P().RegDeleteValue(key, u"Dword"), 0u);
  // After the delete, both query forms and a second delete report kErrFileNotFound.
  EXPECT_EQ(P().RegQueryValue(key, u"Dword", v, false), kErrFileNotFound);
  EXPECT_EQ(P().RegQueryValue(key, u"Dword", v, true), kErrFileNotFound);
  EXPECT_EQ(P().RegDeleteValue(key, u"Dword"), kErrFileNotFound);
  P().RegCloseKey(key);

  EXPECT_EQ(P().RegOpenKey(RootKey::CurrentUser, keyPath + u"\\Missing", kKeyRead, key), kErrFileNotFound);
  // A failed open leaves the handle 0, not a stale value from the earlier open.
  EXPECT_EQ(key, 0u);
  // The per-process key is removed with the raw call. An ASSERT that fails earlier leaves the test
  // before this line, and the key stays.
  RegDeleteTreeW(HKEY_CURRENT_USER, Wide(keyPath));
}

TEST(Win32SeamRegistry, EveryRootKeyOpens) {
  // The predefined keys are sign-extended on 64-bit Windows; a plain cast of
  // the 32-bit numbers would name no key at all.
  struct Case {
    RootKey root;
    const char16_t* subKey;
  };
  for (const Case& c : {Case{RootKey::ClassesRoot, u""}, Case{RootKey::CurrentUser, u"Software"},
                        Case{RootKey::LocalMachine, u"Software"}, Case{RootKey::Users, u""},
                        Case{RootKey::CurrentConfig, u""}}) {
    SCOPED_TRACE(ToUtf8(RootKeyName(c.root)));
    Handle key = 0;
    // An empty subkey opens the predefined key itself.
    EXPECT_EQ(P().RegOpenKey(c.root, c.subKey, kKeyRead, key), 0u);
    P().RegCloseKey(key);
  }
}

// ------------------------------------------------------------------ files

TEST(Win32SeamFiles, CreateWriteReadAndSizes) {
  ScratchFolder dir;
  const String path = dir / u"data.bin";
  Handle file = 0;
  ASSERT_EQ(P().OpenFile(path, kGenericWrite, 0, Disposition::CreateAlways, file), 0u);
  std::uint32_t written = 0;
  ASSERT_EQ(P().WriteFile(file, "hello", 5, written), 0u);
  EXPECT_EQ(written, 5u);
  P().CloseHandle(file);

  // Appending: open always (exists: still success), seek to the end, write.
  ASSERT_EQ(P().OpenFile(path, kGenericRead | kGenericWrite, kShareRead, Disposition::OpenAlways, file), 0u);
  std::uint64_t position = 0, size = 0;
  ASSERT_EQ(P().SeekToEnd(file, position), 0u);
  // The end lies after the five bytes of "hello", and after " world" the size is 5 + 6 = 11.
  EXPECT_EQ(position, 5u);
  ASSERT_EQ(P().WriteFile(file, " world", 6, written), 0u);
  ASSERT_EQ(P().GetFileSize(file, size), 0u);
  EXPECT_EQ(size, 11u);
  P().CloseHandle(file);

  Bytes contents;
  ASSERT_EQ(P().ReadWholeFile(path, contents), 0u);
  EXPECT_EQ(contents, B("hello world"));
  EXPECT_TRUE(P().FileExists(path));
  EXPECT_FALSE(P().DirectoryExists(path));

  // CreateNew on an existing file gives kErrFileExists. A missing file gives kErrFileNotFound,
  // while a missing folder on the way gives kErrPathNotFound.
  EXPECT_EQ(P().OpenFile(path, kGenericRead, kShareRead, Disposition::CreateNew, file), kErrFileExists);
  EXPECT_EQ(P().OpenFile(dir / u"missing.bin", kGenericRead, kShareRead, Disposition::OpenExisting, file),
            kErrFileNotFound);
  EXPECT_EQ(P().OpenFile(dir / u"no\\such\\f.bin", kGenericRead, kShareRead, Disposition::OpenExisting, file),
            kErrPathNotFound);
  // None of the failed opens sets the handle.
  EXPECT_EQ(file, 0u);

  EXPECT_EQ(P().DeleteFile(path), 0u);
  EXPECT_EQ(P().DeleteFile(path), kErrFileNotFound);
}

// WriteFileReplacing against the real calls: a new file is created, an
// existing one replaced through ReplaceFileW; either way the text is the new
// one and no temporary or backup file is left. (Wine's ReplaceFileW keeps
// no access list, so that part is proved on the in-memory machine.)
TEST(Win32SeamFiles, WriteFileReplacingReplacesTheTextAndLosesNothing) {
  // Lists the scratch folder's entries without "." and "..". After each write the only name there
  // must be record.ini, so no temporary or backup file is left.
  ScratchFolder dir;
  const String path = dir / u"record.ini";
  auto names = [&] {
    std::vector<String> out;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(dir / u"*"), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      const String name = FromWide(data.cFileName);
      if (name != u"." && name != u"..") out.push_back(name);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return out;
  };
  // The second text is longer and the third shorter, so bytes left over from an earlier, longer
  // text would show up in the comparison.
  for (const char* text : {"first", "second, longer than the first", "3"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(WriteFileReplacing(path, B(text)), 0u);
    Bytes contents;
    ASSERT_EQ(P().ReadWholeFile(path, contents), 0u);
    EXPECT_EQ(contents, B(text));
    EXPECT_EQ(names(), std::vector<String>{u"record.ini"});
  }
  // ReplaceFileW itself: the replaced file goes to the backup name; a
  // missing replaced file is error 2, which the fallback relies on.
  const String fresh = dir / u"fresh.tmp", backup = dir / u"backup.tmp";
  ASSERT_EQ(P().WriteWholeFile(fresh, B("fresh")), 0u);
  // The file at `path` takes the content of `fresh`, and its old content "3" moves to `backup`.
  ASSERT_EQ(P().ReplaceFileKeeping(path, fresh, backup), 0u);
  Bytes contents;
  ASSERT_EQ(P().ReadWholeFile(path, contents), 0u);
  EXPECT_EQ(contents, B("fresh"));
  ASSERT_EQ(P().ReadWholeFile(backup, contents), 0u);
  EXPECT_EQ(contents, B("3"));
  // The replacement file was moved into place by the call above, so it is written again before the
  // call that must fail.
  ASSERT_EQ(P().WriteWholeFile(fresh, B("fresh")), 0u);
  EXPECT_EQ(P().ReplaceFileKeeping(dir / u"missing.ini", fresh, backup), kErrFileNotFound);
}

TEST(Win32SeamFiles, DenyWriteSharingIsEnforced) {
  ScratchFolder dir;
  const String path = dir / u"locked.txt";
  ASSERT_EQ(P().WriteWholeFile(path, B("x")), 0u);
  Handle first = 0, second = 0;
  // The first handle writes and shares reading only.
  ASSERT_EQ(P().OpenFile(path, kGenericRead | kGenericWrite, kShareRead, Disposition::OpenExisting, first), 0u);
  // A second writer is refused because the first handle does not share writing.
  EXPECT_EQ(P().OpenFile(path, kGenericWrite, kShareRead | kShareWrite, Disposition::OpenExisting, second),
            kErrSharingViolation);
  // A reader that lets others write is refused too: the first handle writes.
  EXPECT_EQ(P().OpenFile(path, kGenericRead, kShareRead, Disposition::OpenExisting, second), kErrSharingViolation);
  // Only a second opener that shares writing, matching the first handle's write access, and asks
  // only to read gets in.
  EXPECT_EQ(P().OpenFile(path, kGenericRead, kShareRead | kShareWrite, Disposition::OpenExisting, second), 0u);
  P().CloseHandle(second);
  P().CloseHandle(first);
}

TEST(Win32SeamFiles, ReplaceTempNamesWriteTimesAndAttributes) {
  ScratchFolder dir;
  const String from = dir / u"new.ini", to = dir / u"old.ini";
  ASSERT_EQ(P().WriteWholeFile(from, B("new")), 0u);
  ASSERT_EQ(P().WriteWholeFile(to, B("old contents")), 0u);
  // The content of `from` replaces that of `to`, and `from` no longer exists, so repeating the
  // call finds nothing to move.
  ASSERT_EQ(P().ReplaceFileWith(from, to), 0u);
  Bytes contents;
  ASSERT_EQ(P().ReadWholeFile(to, contents), 0u);
  EXPECT_EQ(contents, B("new"));
  EXPECT_FALSE(P().FileExists(from));
  EXPECT_EQ(P().ReplaceFileWith(from, to), kErrFileNotFound);

  String temp1, temp2;
  // With no unique number, each call creates a new empty file under its own name, so the two names
  // differ and the first file exists.
  ASSERT_EQ(P().GetTempFileName(dir.path(), u"QVT", temp1), 0u);
  ASSERT_EQ(P().GetTempFileName(dir.path(), u"QVT", temp2), 0u);
  EXPECT_NE(temp1, temp2);
  EXPECT_TRUE(StartsWithNoCaseAscii(temp1, dir.path() + u"\\QVT")) << ToUtf8(temp1);
  EXPECT_TRUE(P().FileExists(temp1));
  EXPECT_NE(P().GetTempFileName(dir / u"missing", u"QVT", temp1), 0u);
  // With a unique number the name is only formed; the folder must exist.
  String formed;
  // With unique number 1 the name is formed as prefix, number and ".TMP", here CFG1.TMP, and no
  // file is created.
  ASSERT_EQ(P().GetTempFileName(dir.path(), u"CFG", formed, 1), 0u);
  EXPECT_TRUE(EqualsNoCaseAscii(formed, dir.path() + u"\\CFG1.TMP")) << ToUtf8(formed);
  EXPECT_FALSE(P().FileExists(formed));
  EXPECT_EQ(P().GetTempFileName(dir / u"missing", u"CFG", formed, 1), 267u);  // ERROR_DIRECTORY

  FileTime written = 0;
  const FileTime now = P().GetSystemTimeAsFileTime();
  ASSERT_EQ(P().FindFirstFileWriteTime(to, written), 0u);
  // File times count 100-nanosecond units, so a minute is 60 × 10,000,000 = 600,000,000.
  const FileTime minute = 60ull * 10000000ull;
  // Compares the absolute difference, so a write time slightly ahead of the clock also passes.
  EXPECT_LT(written > now ? written - now : now - written, minute);
  // The argument may be a wildcard pattern, and the time of the first match is returned.
  ASSERT_EQ(P().FindFirstFileWriteTime(dir / u"*.ini", written), 0u);
  EXPECT_EQ(P().FindFirstFileWriteTime(dir / u"*.none", written), kErrFileNotFound);
  // A search with no match also resets the out value to 0.
  EXPECT_EQ(written, 0u);

  std::uint32_t attributes = 0;
  ASSERT_EQ(P().GetFileAttributes(dir.path(), attributes), 0u);
  EXPECT_NE(attributes & kAttrDirectory, 0u);
  EXPECT_TRUE(P().DirectoryExists(dir.path()));
  EXPECT_EQ(P().GetFileAttributes(dir / u"missing", attributes), kErrFileNotFound);
  // A failed attribute query sets kInvalidAttributes instead of leaving the earlier value.
  EXPECT_EQ(attributes, kInvalidAttributes);

  const String sub = dir / u"sub";
  EXPECT_EQ(P().CreateDirectory(sub), 0u);
  EXPECT_EQ(P().CreateDirectory(sub), kErrAlreadyExists);
  EXPECT_EQ(P().RemoveDirectory(sub), 0u);
  // A folder is not created together with its missing parent.
  EXPECT_EQ(P().CreateDirectory(dir / u"a\\b"), kErrPathNotFound);
}

TEST(Win32SeamFiles, DriveAndVolumeOfTheSystemDrive) {
  EXPECT_EQ(P().GetDriveType(u"C:\\"), DriveType::Fixed);
  std::uint32_t flags = 0;
  String fsName;
  ASSERT_EQ(P().GetVolumeInformation(u"C:\\", flags, fsName), 0u);
  EXPECT_FALSE(fsName.empty());
  // The last check requires that drive Q: is not mapped on the test machine.
  EXPECT_EQ(P().GetDriveType(u"Q:\\nothing\\"), DriveType::NoRootDir);
}

// A share of the test prefix: QV_TEST_UNC_ROOT names a \\SERVER\SHARE whose
// folder is writable.
TEST(Win32SeamUnc, FilesThroughAShareAndAProgramStartedFromIt) {
  const std::string root = UncRootOrEmpty();
  // Skipped, not failed, when the share is not configured.
  if (root.empty()) GTEST_SKIP() << "QV_TEST_UNC_ROOT is not set (scripts/wine-run.sh sets it)";
  ScratchFolder dir(FromUtf8(root));
  const String path = dir / u"through-share.txt";
  ASSERT_EQ(P().WriteWholeFile(path, B("via unc")), 0u);
  Bytes contents;
  ASSERT_EQ(P().ReadWholeFile(path, contents), 0u);
  EXPECT_EQ(contents, B("via unc"));
  EXPECT_TRUE(P().DirectoryExists(FromUtf8(root)));
  String full;
  ASSERT_EQ(P().GetFullPathName(path, full), 0u);
  // A UNC path is already full, so resolution returns it unchanged except perhaps for letter case.
  EXPECT_TRUE(EqualsNoCaseAscii(full, path)) << ToUtf8(full);

  // A copy of this program started from the share reports its own name in
  // the plain \\SERVER\SHARE form.
  const String copy = dir / u"qvchild.exe";
  // The copy runs from the share, so its own module name must come back in the plain
  // \\SERVER\SHARE form.
  ASSERT_TRUE(CopyFileW(Wide(P().ModuleFileName(0)), Wide(copy), FALSE));
  const String report = dir / u"report.txt";
  // The filter runs only the reporting child test in the copy, and the variable tells it where to
  // write.
  EXPECT_EQ(RunChild(copy, "Win32SeamChild.ReportModuleFileName", u"QV_TEST_REPORT", report), 0u);
  ASSERT_EQ(P().ReadWholeFile(report, contents), 0u);
  // The child writes raw UTF-16 bytes with no terminator, so the byte count halved is the length.
  const String reported(reinterpret_cast<const char16_t*>(contents.data()), contents.size() / 2);
  EXPECT_TRUE(EqualsNoCaseAscii(reported, copy)) << ToUtf8(reported);
}

// Runs only in the copy started by the test above.
TEST(Win32SeamChild, ReportModuleFileName) {
  String report;
  // Without the variable, this test is part of a normal run and skips itself.
  if (!P().GetEnvironmentVariable(u"QV_TEST_REPORT", report)) GTEST_SKIP() << "runs as a started copy only";
  const String self = P().ModuleFileName(0);
  // Writes the String's UTF-16 units as raw bytes (2 per unit), without a terminator, as the
  // parent test reads them.
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(self.data()),
              reinterpret_cast<const std::uint8_t*>(self.data()) + self.size() * 2);
  ASSERT_EQ(P().WriteWholeFile(report, bytes), 0u);
}

// Runs only in the copy started by the process test: waits to be ended.
TEST(Win32SeamChild, WaitToBeTerminated) {
  String seconds;
  if (!P().GetEnvironmentVariable(u"QV_TEST_LINGER", seconds)) GTEST_SKIP() << "runs as a started copy only";
  // Sleeps 30 seconds, far longer than the parent's 300 ms wait, so the parent sees a running
  // process and ends it itself.
  P().Sleep(30000);
}

// -------------------------------------------------------------- network

TEST(Win32SeamNetwork, DosDevicesUniversalNamesAndShares) {
  std::vector<String> targets;
  // Maps the drive to its device names, e.g. a device path for C:; the first target must be
  // non-empty.
  ASSERT_EQ(P().QueryDosDevice(u"C:", targets), 0u);
  ASSERT_FALSE(targets.empty());
  EXPECT_FALSE(targets[0].empty());
  // A failed query also empties the list.
  EXPECT_NE(P().QueryDosDevice(u"Q:", targets), 0u);
  EXPECT_TRUE(targets.empty());

  // A local drive has no universal name.
  String universal;
  EXPECT_NE(P().GetUniversalName(u"C:\\windows\\", universal), 0u);
  EXPECT_TRUE(universal.empty());

  // The share functions load the network library by name; whatever the
  // machine answers, a failure is a code and the batch is consistent.
  std::uint32_t resume = 0;
  std::vector<ShareEntry> batch;
  // kErrMoreData means further batches follow through `resume`. Any other error must come with an
  // empty batch.
  std::uint32_t rc = P().NetShareEnum(resume, batch);
  if (rc != 0 && rc != kErrMoreData) {
    EXPECT_TRUE(batch.empty()) << rc;
  }
  String local;
  // A share that does not exist fails and leaves the local path empty.
  EXPECT_NE(P().NetShareGetInfo(u"", u"QV-NO-SUCH-SHARE", local), 0u);
  EXPECT_TRUE(local.empty());
}

// ------------------------------------------------------------------ shell

TEST(Win32SeamShell, KnownFoldersAgreeWithTheirCsidl) {
  // CSIDL 38 is the program-files folder of the calling process: the 32-bit
  // one in the shipping 32-bit programs, which is why it stands beside
  // FOLDERID_ProgramFilesX86. A 64-bit process gets the native folder from
  // it and the 32-bit folder from CSIDL 42.
  const int programFilesX86Csidl = sizeof(void*) == 4 ? kCsidlProgramFilesX86 : 42;
  struct Case {
    KnownFolder folder;
    int csidl;
  };
  for (const Case& c : {Case{KnownFolder::ProgramData, kCsidlCommonAppData},
                        Case{KnownFolder::RoamingAppData, kCsidlAppData},
                        Case{KnownFolder::ProgramFilesX86, programFilesX86Csidl},
                        Case{KnownFolder::CommonPrograms, kCsidlCommonPrograms},
                        Case{KnownFolder::Programs, kCsidlPrograms}}) {
    SCOPED_TRACE(c.csidl);
    String known, byCsidl;
    EXPECT_EQ(P().GetKnownFolderPath(c.folder, known), 0u);
    EXPECT_EQ(P().GetFolderPathByCsidl(c.csidl, byCsidl), 0u);
    EXPECT_FALSE(known.empty());
    EXPECT_TRUE(EqualsNoCaseAscii(known, byCsidl)) << ToUtf8(known) << " / " << ToUtf8(byCsidl);
    // Every folder here must be a drive path, with the colon as its second character.
    EXPECT_EQ(known[1], u':') << ToUtf8(known);
  }
  String programFiles;
  EXPECT_EQ(P().GetFolderPathByCsidl(kCsidlProgramFilesX86, programFiles), 0u);
  EXPECT_EQ(programFiles.substr(1, 2), u":\\") << ToUtf8(programFiles);
}

TEST(Win32SeamShell, ShellLinkRoundTrip) {
  ScratchFolder dir;
  const String program = P().ModuleFileName(0);
  ShellLink link;
  link.target = program;
  link.arguments = u"/q -n \"quoted arg\"";
  // The working folder keeps its trailing backslash, and the read-back copy must match it except
  // for letter case.
  link.workingDirectory = dir.path() + u"\\";
  link.description = u"Norva Application Data folder";
  link.iconPath = program;
  link.iconIndex = 2;
  const String linkPath = dir / u"Norva Application Data folder.lnk";
  // The shortcuts the connect program makes (a normal window, no hot key),
  // and another window state and hot key, to show both fields are stored.
  struct Form {
    int showCommand;
    std::uint16_t hotKey;
  };
  // Ctrl+Alt+N: the key in the low byte, HOTKEYF_CONTROL (2) | HOTKEYF_ALT (4) in the high one.
  constexpr std::uint16_t kCtrlAltN = 0x0600 | 'N';
  for (const Form form : {Form{SW_SHOWNORMAL, 0}, Form{SW_SHOWMAXIMIZED, kCtrlAltN}}) {
    SCOPED_TRACE(testing::Message() << "show command " << form.showCommand << ", hot key " << form.hotKey);
    link.showCommand = form.showCommand;
    link.hotKey = form.hotKey;
    ASSERT_EQ(P().CreateShellLink(linkPath, link), 0u);
    EXPECT_TRUE(P().FileExists(linkPath));
    ShellLink read;
    // The fields read back are preset to values no shortcut carries, so a reader that leaves them
    // unset fails the comparison.
    read.showCommand = -1;
    read.hotKey = 0xFFFF;
    ASSERT_EQ(P().ReadShellLink(linkPath, read), 0u);
    EXPECT_TRUE(EqualsNoCaseAscii(read.target, link.target)) << ToUtf8(read.target);
    EXPECT_EQ(read.arguments, link.arguments);
    EXPECT_TRUE(EqualsNoCaseAscii(read.workingDirectory, link.workingDirectory)) << ToUtf8(read.workingDirectory);
    EXPECT_EQ(read.description, link.description);
    EXPECT_TRUE(EqualsNoCaseAscii(read.iconPath, link.iconPath)) << ToUtf8(read.iconPath);
    EXPECT_EQ(read.iconIndex, 2);
    // Windows keeps the window state in the shortcut; Wine 8 reads every
    // shortcut back as SW_SHOWNORMAL, so there only the connect program's
    // own value (1) is checked.
    EXPECT_EQ(read.showCommand, RunningUnderWine() ? SW_SHOWNORMAL : form.showCommand);
    EXPECT_EQ(read.hotKey, form.hotKey);
  }
  ShellLink read;

  EXPECT_NE(P().ReadShellLink(dir / u"missing.lnk", read), 0u);
  // A shortcut in a folder that does not exist cannot be created.
  EXPECT_NE(P().CreateShellLink(dir / u"no\\such\\folder\\x.lnk", link), 0u);
}

// --------------------------------------------------------------- security

TEST(Win32SeamSecurity, DaclsAreReadAndWritten) {
  ScratchFolder dir;
  const String path = dir / u"secured.txt";
  ASSERT_EQ(P().WriteWholeFile(path, B("x")), 0u);
  Dacl dacl;
  EXPECT_EQ(P().GetFileDacl(path, dacl), 0u);
  // An empty list passes the loop. Every entry that is present must carry its account as an "S-"
  // string.
  for (const Ace& ace : dacl.entries) EXPECT_EQ(ace.sid.substr(0, 2), u"S-");

  // Wine does not keep a written DACL, so only the calls are checked here.
  Dacl wanted;
  wanted.present = true;
  wanted.entries = {
      {kAceDenied, 0, 0x40000000u, u"S-1-5-7"},
      {kAceAllowed, kAceObjectInherit | kAceContainerInherit, 0x001200A9u, u"S-1-5-32-545"},
      {kAceAllowed, 0, 0x001F01FFu, u"S-1-5-32-544"},
  };
  // Sets inheritable entries on the folder, then a default Dacl and a present but empty one on the
  // file; only the return codes are checked.
  EXPECT_EQ(P().SetFileDacl(dir.path(), wanted), 0u);
  EXPECT_EQ(P().SetFileDacl(path, Dacl{}), 0u);
  EXPECT_EQ(P().SetFileDacl(path, Dacl{true, {}}), 0u);

  Dacl bad = wanted;
  bad.entries[1].sid = u"not a sid";
  // A SID that cannot be parsed makes the write fail.
  EXPECT_NE(P().SetFileDacl(path, bad), 0u);
  bad = wanted;
  bad.entries[0].type = 7;
  // An entry type outside those the writer accepts is refused with kErrInvalidParameter.
  EXPECT_EQ(P().SetFileDacl(path, bad), kErrInvalidParameter);
  EXPECT_NE(P().GetFileDacl(dir / u"missing.txt", dacl), 0u);
}

// The access-list reader on descriptors built in memory: every entry type
// keeps its account (object entries with their SID after the GUIDs their
// flags announce), and a malformed entry fails the read at the entry step.
namespace {

// The helpers below size their buffers first and fill them by index: GCC 12
// at -O3 takes an insert after a short brace-initialised vector for an
// out-of-bounds copy (-Warray-bounds) on i686.
Bytes BinarySid(std::uint8_t authority, std::vector<std::uint32_t> subs) {
  // Builds the binary SID layout: revision 1, the count of sub-authorities, a six-byte identifier
  // authority with `authority` in its last byte, and then each sub-authority as four little-endian
  // bytes. BinarySid(5, {18}) is 01 01 00 00 00 00 00 05 12 00 00 00, read back as S-1-5-18.
  Bytes sid(8 + 4 * subs.size(), 0);
  sid[0] = 1;
  sid[1] = static_cast<std::uint8_t>(subs.size());
  sid[7] = authority;
  for (std::size_t i = 0; i < subs.size(); ++i)
    for (int k = 0; k < 4; ++k) sid[8 + 4 * i + k] = static_cast<std::uint8_t>(subs[i] >> (8 * k));
  return sid;
}

void PutAce(Bytes& acl, std::uint8_t type, std::uint8_t flags, std::uint32_t mask, const Bytes& middle,
            const Bytes& sid, std::size_t sizeOverride = 0) {
  // The entry is a four-byte header (type, flags, size), a four-byte mask, the middle part and the
  // SID, rounded up to a multiple of four. A plain entry with a two-part SID is 8 + 16 = 24 bytes.
  Bytes ace((8 + middle.size() + sid.size() + 3) / 4 * 4, 0);
  ace[0] = type;
  ace[1] = flags;
  for (int k = 0; k < 4; ++k) ace[4 + k] = static_cast<std::uint8_t>(mask >> (8 * k));
  std::copy(middle.begin(), middle.end(), ace.begin() + 8);
  std::copy(sid.begin(), sid.end(), ace.begin() + 8 + static_cast<std::ptrdiff_t>(middle.size()));
  // sizeOverride changes only the size recorded in the header; the bytes appended keep their real
  // length, which is how the malformed cases lie about their size.
  const std::size_t size = sizeOverride ? sizeOverride : ace.size();
  ace[2] = static_cast<std::uint8_t>(size & 0xFF);
  ace[3] = static_cast<std::uint8_t>(size >> 8);
  acl.insert(acl.end(), ace.begin(), ace.end());
}

// An ACL of the given entries (bytes after the 8-byte header), with room
// to spare behind it so that no read of a malformed one leaves the buffer.
Bytes MakeAcl(const Bytes& entries, std::uint16_t count) {
  const std::size_t size = 8 + entries.size();
  Bytes acl(size + 256, 0);
  // Revision 4 is the list revision that may hold object entries. The size sits in bytes 2–3 and
  // the entry count in bytes 4–5, both little-endian.
  acl[0] = 4;
  acl[2] = static_cast<std::uint8_t>(size & 0xFF);
  acl[3] = static_cast<std::uint8_t>(size >> 8);
  acl[4] = static_cast<std::uint8_t>(count & 0xFF);
  acl[5] = static_cast<std::uint8_t>(count >> 8);
  std::copy(entries.begin(), entries.end(), acl.begin() + 8);
  return acl;
}

// The descriptor points into `acl` without copying, so the buffer must outlive the read; that is
// also why it is passed non-const.
std::uint32_t ReadAcl(Bytes& acl, Dacl& dacl, DaclStep& step) {
  SECURITY_DESCRIPTOR sd;
  EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  // TRUE marks the list as present, and FALSE marks it as set explicitly, not by default.
  EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE));
  return win32::ReadDescriptorDacl(&sd, dacl, step);
}

}  // namespace

TEST(Win32SeamSecurity, AccessListReaderKeepsEveryEntryType) {
  const Bytes users = BinarySid(5, {32, 545}), system = BinarySid(5, {18}), admins = BinarySid(5, {32, 544});
  const Bytes guid(16, 0xAB);
  // Flags word 3 announces both the object type GUID and the inherited one, so 32 bytes of GUIDs
  // follow the four-byte flags.
  Bytes bothGuids(4 + 2 * guid.size(), 0);
  bothGuids[0] = 3;
  std::copy(guid.begin(), guid.end(), bothGuids.begin() + 4);
  std::copy(guid.begin(), guid.end(), bothGuids.begin() + 4 + static_cast<std::ptrdiff_t>(guid.size()));
  Bytes inheritedGuid(4 + guid.size(), 0);
  // Flags word 2 announces only the inherited-object GUID, so a single GUID follows.
  inheritedGuid[0] = 2;
  std::copy(guid.begin(), guid.end(), inheritedGuid.begin() + 4);
  Bytes entries;
  PutAce(entries, 0, 0x10, 0x1200A9, {}, users);                 // allowed
  PutAce(entries, 5, 0x02, 0x100, bothGuids, system);            // allowed object, both GUIDs
  PutAce(entries, 6, 0x00, 0x20, {0, 0, 0, 0}, users);           // denied object, no GUID
  PutAce(entries, 0xB, 0x00, 0x8, inheritedGuid, admins);        // allowed callback object, one GUID
  PutAce(entries, 9, 0x01, 0x1F01FF, {}, system);                // allowed callback (application data would follow)
  PutAce(entries, 4, 0x00, 0x1, {1, 0, 0, 0}, admins);           // compound: type, reserved, server SID
  PutAce(entries, 1, 0x00, 0x40000, {}, admins);                 // denied
  Bytes acl = MakeAcl(entries, 7);
  Dacl dacl;
  // The step is preset to something other than None, so the reader is shown to reset it on
  // success.
  DaclStep step = DaclStep::GetAce;
  ASSERT_EQ(ReadAcl(acl, dacl, step), 0u);
  EXPECT_EQ(step, DaclStep::None);
  EXPECT_TRUE(dacl.present);
  const std::vector<Ace> expected = {
      Ace{0, 0x10, 0x1200A9, u"S-1-5-32-545"}, Ace{5, 0x02, 0x100, u"S-1-5-18"},
      Ace{6, 0x00, 0x20, u"S-1-5-32-545"},     Ace{0xB, 0x00, 0x8, u"S-1-5-32-544"},
      Ace{9, 0x01, 0x1F01FF, u"S-1-5-18"},     Ace{4, 0x00, 0x1, u"S-1-5-32-544"},
      Ace{1, 0x00, 0x40000, u"S-1-5-32-544"},
  };
  // Each entry keeps its type, flags and mask, and its SID comes back as a string whatever middle
  // part sits before it.
  EXPECT_EQ(dacl.entries, expected);

  // Malformed entries, each alone in its list: the read fails at the entry.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> put;
  };
  // The first case announces 32 bytes of GUIDs in a 24-byte entry. The second is a SID counting 15
  // sub-authorities, 68 bytes, in a 16-byte entry. The third records 200 bytes in a 28-byte list.
  // The fourth records 6 bytes, under the 8 of header and mask.
  const Case cases[] = {
      {"object entry too short for the GUIDs its flags announce",
       [&](Bytes& e) { PutAce(e, 5, 0, 0x1, {3, 0, 0, 0}, system); }},
      {"SID longer than the entry", [&](Bytes& e) { PutAce(e, 0, 0, 0x1, {}, Bytes{1, 15, 0, 0, 0, 0, 0, 5}); }},
      {"entry larger than the list", [&](Bytes& e) { PutAce(e, 0, 0, 0x1, {}, users, 200); }},
      {"entry smaller than its header and mask", [&](Bytes& e) { PutAce(e, 0, 0, 0x1, {}, users, 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes one;
    c.put(one);
    Bytes bad = MakeAcl(one, 1);
    // The step is preset to None, so a failure must set GetAce itself.
    step = DaclStep::None;
    EXPECT_NE(ReadAcl(bad, dacl, step), 0u);
    EXPECT_EQ(step, DaclStep::GetAce);
    // `dacl` still holds the seven entries from above, so the reader must empty it when a read
    // fails.
    EXPECT_TRUE(dacl.entries.empty());
  }
}

TEST(Win32SeamSecurity, AccountsTokenAndMembership) {
  AccountName users;
  ASSERT_EQ(P().LookupAccountSid(u"S-1-5-32-545", users), 0u);
  EXPECT_FALSE(users.name.empty());
  EXPECT_FALSE(users.domain.empty());
  EXPECT_EQ(users.sidType, 4u);  // an alias: a built-in group
  // A malformed SID string fails the lookup.
  EXPECT_NE(P().LookupAccountSid(u"S-x", users), 0u);

  String user, sid;
  ASSERT_EQ(P().GetUserName(user), 0u);
  ASSERT_FALSE(user.empty());
  // The current user's name must map to a SID under authority 5.
  ASSERT_EQ(P().LookupAccountName(user, sid), 0u);
  EXPECT_EQ(sid.substr(0, 6), u"S-1-5-") << ToUtf8(sid);
  EXPECT_NE(P().LookupAccountName(u"qv no such account 1234", sid), 0u);

  bool elevated = false, member = false;
  // Only the return codes are checked; whether the token is elevated or in the group depends on
  // the machine.
  EXPECT_EQ(P().GetTokenElevation(elevated), 0u);
  EXPECT_EQ(P().CheckAdministratorsMembership(member), 0u);
}

// ---------------------------------------------------------------- machine

TEST(Win32SeamMachine, NamesVersionsAndText) {
  String name, physical;
  ASSERT_EQ(P().GetComputerName(name), 0u);
  EXPECT_FALSE(name.empty());
  ASSERT_EQ(P().GetPhysicalComputerName(physical), 0u);
  EXPECT_TRUE(EqualsNoCaseAscii(name, physical));

  const OsVersion v = P().GetVersion();
  EXPECT_GE(v.major, 5u);
  bool atLeast = false;
  // Asks whether the system is at least version 5.0.0; 99 must be reported as newer than the
  // system.
  ASSERT_EQ(P().VerifyVersion(5, 0, 0, atLeast), 0u);
  EXPECT_TRUE(atLeast);
  ASSERT_EQ(P().VerifyVersion(99, 0, 0, atLeast), 0u);
  EXPECT_FALSE(atLeast);

  String wow64;
  ASSERT_EQ(P().GetSystemWow64Directory(wow64), 0u);  // this test program is 64-bit
  EXPECT_TRUE(EndsWithNoCaseAscii(wow64, u"\\syswow64")) << ToUtf8(wow64);

  EXPECT_EQ(P().AnsiToWide("plain ASCII"), u"plain ASCII");
  EXPECT_EQ(P().WideToAnsi(u"plain ASCII"), "plain ASCII");
  EXPECT_EQ(P().AnsiToWide(""), u"");
  // The byte and character pairs below hold only for ANSI code page 1252, so other code pages skip
  // them.
  if (GetACP() == 1252) {
    EXPECT_EQ(P().AnsiToWide("caf\xE9 \x80"), u"caf\u00E9 \u20AC");
    EXPECT_EQ(P().WideToAnsi(u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
  }

  const String message = P().FormatSystemMessage(kErrFileNotFound);
  EXPECT_FALSE(message.empty());
  // The system text loses its trailing line break.
  EXPECT_NE(message.back(), u'\n');
  EXPECT_NE(message.back(), u'\r');
  // A code with no system text gives an empty string rather than an error text.
  EXPECT_EQ(P().FormatSystemMessage(0x7FFFFFF0u), u"");
}

TEST(Win32SeamMachine, EnvironmentAndSettingBroadcast) {
  const String name = u"QV_WIN32_TEST_VARIABLE";
  String value = u"stale";
  // A missing variable returns false and also empties the out value, which was preset to "stale".
  EXPECT_FALSE(P().GetEnvironmentVariable(name, value));
  EXPECT_EQ(value, u"");
  ASSERT_TRUE(P().SetEnvironmentVariable(name, String(300, u'v')));
  ASSERT_TRUE(P().GetEnvironmentVariable(name, value));
  EXPECT_EQ(value, String(300, u'v'));
  // The block holds the same variables as the search by name finds (names
  // such as "=C:" included), the new one among them.
  std::vector<std::pair<String, String>> block;
  ASSERT_TRUE(P().GetEnvironmentStrings(block));
  bool listed = false;
  // Every name in the block must also be found by name with the same value, drive entries such as
  // "=C:" included.
  for (const auto& [blockName, blockValue] : block) {
    SCOPED_TRACE(ToUtf8(blockName));
    EXPECT_FALSE(blockName.empty());
    String byName;
    EXPECT_TRUE(P().GetEnvironmentVariable(blockName, byName));
    EXPECT_EQ(byName, blockValue);
    listed = listed || (blockName == name && blockValue == String(300, u'v'));
  }
  EXPECT_TRUE(listed);
  // std::nullopt removes the variable.
  ASSERT_TRUE(P().SetEnvironmentVariable(name, std::nullopt));
  EXPECT_FALSE(P().GetEnvironmentVariable(name, value));

  // Sends the settings change for "Environment" to the top-level windows, with a timeout of 4000
  // ms.
  EXPECT_EQ(P().BroadcastSettingChange(u"Environment", 4000), 0u);
}

TEST(Win32SeamMachine, ClockAgreesWithItself) {
  const LocalTime before = P().GetLocalTime();
  const LocalTime converted = P().FileTimeToLocalTime(P().GetSystemTimeAsFileTime());
  const LocalTime after = P().GetLocalTime();
  EXPECT_GE(converted.year, 2020);
  // Unless the minute turned during the test, all three agree to the minute.
  if (before.minute == after.minute) {
    EXPECT_EQ(converted.day, before.day);
    EXPECT_EQ(converted.hour, before.hour);
    EXPECT_EQ(converted.minute, before.minute);
  }
  // 1601-01-01 00:00 UTC is the epoch of file times.
  const LocalTime epoch = P().FileTimeToLocalTime(116444736000000000ull);  // 1970-01-01 UTC
  EXPECT_TRUE(epoch.year == 1970 || epoch.year == 1969);
}

// --------------------------------------------------------------- processes

TEST(Win32SeamProcess, StartWaitExitCodeAndTerminate) {
  Handle process = 0;
  // The process exit code is cmd's "exit 3".
  ASSERT_EQ(P().CreateProcess(u"cmd.exe /c exit 3", u"", SW_HIDE, process), 0u);
  EXPECT_EQ(P().WaitForProcess(process, 20000), kWaitObject0);
  std::uint32_t code = 0;
  EXPECT_EQ(P().GetExitCodeProcess(process, code), 0u);
  EXPECT_EQ(code, 3u);
  P().CloseHandle(process);

  // A program that cannot be found gives kErrFileNotFound and leaves the handle 0.
  EXPECT_EQ(P().CreateProcess(u"qv-no-such-program.exe", u"", SW_HIDE, process), kErrFileNotFound);
  EXPECT_EQ(process, 0u);
  // A working folder that does not exist makes the start fail.
  EXPECT_NE(P().CreateProcess(u"cmd.exe /c exit 0", u"Q:\\no\\such\\folder", SW_HIDE, process), 0u);

  // A copy of this program that waits: the wait times out, then the
  // process is ended with the given exit code.
  ASSERT_TRUE(P().SetEnvironmentVariable(u"QV_TEST_LINGER", u"1"));
  std::uint32_t rc = P().CreateProcess(u"\"" + P().ModuleFileName(0) + u"\" --gtest_filter=Win32SeamChild.WaitToBeTerminated",
                                       u"", SW_HIDE, process);
  P().SetEnvironmentVariable(u"QV_TEST_LINGER", std::nullopt);
  ASSERT_EQ(rc, 0u);
  // The copy sleeps 30 seconds, so a 300 ms wait must time out.
  EXPECT_EQ(P().WaitForProcess(process, 300), kWaitTimeout);

  // The snapshot holds this process and the copy, with this process as the
  // copy's parent.
  std::vector<ProcessEntry> processes;
  ASSERT_EQ(P().ProcessSnapshot(processes), 0u);
  // The platform Handle holds the raw process handle, so GetProcessId can read the copy's id from
  // it.
  const std::uint32_t self = P().CurrentProcessId(), child = GetProcessId(reinterpret_cast<HANDLE>(process));
  EXPECT_EQ(self, GetCurrentProcessId());
  int seen = 0;
  for (const ProcessEntry& e : processes) {
    if (e.pid != self && e.pid != child) continue;
    ++seen;
    EXPECT_TRUE(EqualsNoCaseAscii(e.exeName, u"qv_win32_tests.exe")) << ToUtf8(e.exeName);
    if (e.pid == child) {
      EXPECT_EQ(e.parentPid, self);
    }
  }
  // Exactly two entries match, this process and the copy, each under the test program's name.
  EXPECT_EQ(seen, 2);

  EXPECT_EQ(P().GetExitCodeProcess(process, code), 0u);
  // A process that is still running reports STILL_ACTIVE as its exit code.
  EXPECT_EQ(code, STILL_ACTIVE);
  // The copy is ended with exit code 120, which the wait and the exit-code query must then show.
  EXPECT_EQ(P().TerminateProcess(process, 120), 0u);
  EXPECT_EQ(P().WaitForProcess(process, 10000), kWaitObject0);
  EXPECT_EQ(P().GetExitCodeProcess(process, code), 0u);
  EXPECT_EQ(code, 120u);
  P().CloseHandle(process);
}

TEST(Win32SeamProcess, LibrariesExportsStringsAndErrorMode) {
  std::uint32_t error = 99;
  // `error` is preset to 99, so a success that left it unset would show.
  const Handle kernel = P().LoadLibrary(u"kernel32.dll", error);
  ASSERT_NE(kernel, 0u);
  EXPECT_EQ(error, 0u);
  EXPECT_NE(P().GetProcAddress(kernel, "GetTickCount"), nullptr);
  EXPECT_EQ(P().GetProcAddress(kernel, "QvNoSuchExport"), nullptr);
  EXPECT_TRUE(P().ModuleFileName(kernel).find(u'\\') != String::npos);
  P().FreeLibrary(kernel);

  // These error-mode flags keep the missing library from raising a system error box. The call
  // returns the previous mode, which is put back below.
  const std::uint32_t previous = P().SetErrorMode(kSemFailCriticalErrors | kSemNoOpenFileErrorBox);
  EXPECT_EQ(P().LoadLibrary(u"qv-no-such-library.dll", error), 0u);
  EXPECT_EQ(error, kErrModNotFound);
  // Putting the old mode back returns the mode set above.
  EXPECT_EQ(P().SetErrorMode(previous), kSemFailCriticalErrors | kSemNoOpenFileErrorBox);

  // Strings of this program's own table (win32_platform_test.rc), whole
  // even beyond 2048 characters; a missing one is empty.
  EXPECT_EQ(P().LoadString(0, 64990), u"Short text with a tab\tand an umlaut \u00FC");
  EXPECT_EQ(P().LoadString(P().CurrentModule(), 64990), P().LoadString(0, 64990));
  String longText;
  // Five hundred entries of "%.4d:" make 2500 characters, from "0000:" to "0499:", more than a
  // 2048-character buffer.
  for (int i = 0; i < 500; ++i) longText += Format(u"%.4d:", i);
  EXPECT_EQ(P().LoadString(0, 64991), longText);
  EXPECT_EQ(P().LoadString(0, 64989), u"");
  EXPECT_EQ(P().LoadString(0, 12345), u"");
}

// --------------------------------------------------------- windows, dialogs

TEST(Win32SeamWindows, MessageBoxEndedFromAnotherThread) {
  // The title carries the process id, so the closer finds only this run's box.
  const String title = Format(u"QV seam box %u", static_cast<unsigned>(GetCurrentProcessId()));
  std::atomic<bool> ended{false}, returned{false};
  const DWORD boxThread = GetCurrentThreadId();
  std::thread closer([&] {
    // The closer tries every 50 ms for up to 200 tries, about 10 seconds, and stops once EndDialog
    // has taken.
    for (int i = 0; i < 200 && !ended; ++i) {
      P().Sleep(50);
      Handle box = P().FindWindow(u"", title);
      // EndDialog with kIdNo makes the box return No, which the test then expects.
      if (box != 0 && P().EndDialog(box, kIdNo)) ended = true;
    }
    if (ended) return;
    // The box does not close itself: end it, and fail now.
    ADD_FAILURE() << "the message box was not found or did not take EndDialog within 10 seconds";
    qvtest::AbandonDialog(boxThread, [&] { return !returned; });
  });
  const int result = P().MessageBox(u"Closed by the test.", title, kMbYesNo | kMbIconQuestion);
  returned = true;
  // Setting `ended` also stops the closer's loop if the box returned some other way.
  ended = true;
  closer.join();
  qvtest::DiscardQuit();
  EXPECT_EQ(result, kIdNo);
  // Once the box has returned, no window with its title remains.
  EXPECT_EQ(P().FindWindow(u"", title), 0u);
  EXPECT_EQ(P().FindWindow(u"QvNoSuchWindowClass", u""), 0u);
}

TEST(Win32SeamWindows, DialogFormFollowsKindButtonsAndCountdown) {
  constexpr std::uint16_t Yes = 1, No = 2, Ok = 4, Cancel = 8, Abort = 16, Retry = 32, Ignore = 64, Help = 1024;
  struct Case {
    std::uint8_t kind;
    std::uint16_t buttons;
    int seconds;
    std::uint32_t style;  // buttons and icon
    int countdownResult;
  };
  // A positive count of seconds lets the affirmative button carry the countdown, and a negative
  // count lets the other button carry it. With no such button, or with 0, there is no countdown.
  // Kind selects the icon, with kind 9 showing none.
  const Case cases[] = {
      {1, Ok, 0, MB_OK | MB_ICONERROR, 0},
      {1, Ok, -2, MB_OK | MB_ICONERROR, kIdOk},  // red bar under the only button
      {2, Ok, 3, MB_OK | MB_ICONINFORMATION, kIdOk},
      {3, Yes | No, 2, MB_YESNO | MB_ICONQUESTION, kIdYes},
      {3, Yes | No, -2, MB_YESNO | MB_ICONQUESTION, kIdNo},
      {0, Ok | Cancel, 5, MB_OKCANCEL | MB_ICONWARNING, kIdOk},
      {0, Ok | Cancel, -5, MB_OKCANCEL | MB_ICONWARNING, kIdCancel},
      {3, Yes | No | Cancel, -1, MB_YESNOCANCEL | MB_ICONQUESTION, kIdNo},
      {3, Ok | Yes, 1, MB_YESNO | MB_ICONQUESTION, kIdOk},  // OK lies left of Yes
      {9, Abort | Retry | Ignore, -1, MB_ABORTRETRYIGNORE, kIdAbort},
      {9, Abort | Retry | Ignore, 1, MB_ABORTRETRYIGNORE, 0},  // no button carries a green bar
      {1, Retry | Cancel, 4, MB_RETRYCANCEL | MB_ICONERROR, 0},
      {1, Ok | Help, -1, MB_OK | MB_HELP | MB_ICONERROR, 0},  // OK is not the only button
      {1, 0, 0, MB_OK | MB_ICONERROR, 0},
      {1, static_cast<std::uint16_t>(Ok | 0x0100), -1, MB_OK | MB_ICONERROR, kIdOk},  // unknown bits ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << " seconds " << c.seconds);
    DialogRequest request;
    request.kind = c.kind;
    request.buttons = c.buttons;
    request.seconds = c.seconds;
    request.message = u"First line\rsecond line\r\nthird";
    const win32::MessageBoxForm form = win32::PlanDialog(request);
    // Only the button, icon and help bits are compared; the form may set other style bits.
    EXPECT_EQ(form.style & (MB_TYPEMASK | MB_ICONMASK | MB_HELP), c.style);
    EXPECT_EQ(form.countdownResult, c.countdownResult);
    // The delay is the absolute count of seconds times 1000 when a button carries the countdown,
    // e.g. -5 with OK and Cancel is Cancel after 5000 ms, and 0 otherwise.
    EXPECT_EQ(form.countdownMs, c.countdownResult ? static_cast<std::uint32_t>(std::abs(c.seconds)) * 1000 : 0u);
    // Both "\r" and "\r\n" become "\n".
    EXPECT_EQ(form.text, u"First line\nsecond line\nthird");
  }
  DialogRequest withDetail;
  withDetail.message = u"Failed.";
  withDetail.detail = u"Because\rof this.";
  // The detail follows the message after a blank line, with its "\r" turned into "\n" as well.
  EXPECT_EQ(win32::PlanDialog(withDetail).text, u"Failed.\n\nBecause\nof this.");
}

TEST(Win32SeamWindows, DialogCountdownClosesWithTheCarryingButton) {
  struct Case {
    std::uint16_t buttons;
    int seconds;
    int expected;
  };
  // Yes and No with 1 second closes as Yes; OK alone with -1 closes as OK. In both cases the
  // dialog ends without anyone pressing a button.
  for (const Case& c : {Case{1 | 2, 1, kIdYes}, Case{4, -1, kIdOk}}) {
    SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << " seconds " << c.seconds);
    DialogRequest request;
    request.title = u"  qv_win32_tests: Confirm";
    request.message = u"This dialog closes itself.";
    request.kind = 3;
    request.buttons = c.buttons;
    request.seconds = c.seconds;
    const DWORD start = GetTickCount();
    EXPECT_EQ(P().ShowDialog(request), c.expected);
    const DWORD elapsed = GetTickCount() - start;
    // The countdown is one second, so the elapsed time must lie between 900 and 5000 ms.
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 5000u);
  }
}

TEST(Win32SeamWindows, DialogWithoutCarryingButtonWaitsForTheUser) {
  DialogRequest request;
  request.title = u"  qv_win32_tests: Retry";
  request.message = u"Only a button closes this one.";
  request.buttons = 32 | 8;  // Retry, Cancel: a green bar has no button
  request.seconds = 1;
  std::atomic<bool> done{false};
  std::atomic<int> closedAt{0};
  const DWORD dialogThread = GetCurrentThreadId();
  std::thread user([&] {
    P().Sleep(1600);  // past the countdown: the dialog must still be open
    // Up to 100 tries at 50 ms, about 5 seconds after the countdown has run out.
    for (int i = 0; i < 100 && !done; ++i, P().Sleep(50)) {
      Handle box = P().FindWindow(u"", request.title);
      if (box != 0 && P().EndDialog(box, kIdRetry)) {
        // Records that the dialog was ended from this thread rather than by its countdown.
        closedAt = 1;
        break;
      }
    }
    if (closedAt || done) return;
    // Without a carrying button it waits for a user: end it, and fail now.
    ADD_FAILURE() << "the dialog was not found or did not take EndDialog within 5 seconds";
    qvtest::AbandonDialog(dialogThread, [&] { return !done; });
  });
  // Retry and Cancel leave no button to carry the countdown, so this returns only when the other
  // thread ends the dialog.
  const int result = P().ShowDialog(request);
  done = true;
  user.join();
  qvtest::DiscardQuit();
  EXPECT_EQ(result, kIdRetry);
  EXPECT_EQ(closedAt, 1);
}

namespace {
// Filled by the window procedure during the send and read by the test afterwards. The data must be
// copied out inside the handler, since it belongs to the sender.
struct CopyDataSeen {
  ULONG_PTR word = 0;
  Bytes bytes;
};
CopyDataSeen g_seen;

LRESULT CALLBACK CopyDataWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_seen.word = copy->dwData;
    const auto* data = static_cast<const std::uint8_t*>(copy->lpData);
    // A message with cbData 0 assigns an empty range, so an empty payload clears what an earlier
    // message left.
    g_seen.bytes.assign(data, data + copy->cbData);
    // 1234 is returned for WM_COPYDATA, so the test can tell it was this procedure that handled
    // the message.
    return 1234;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
}  // namespace

TEST(Win32SeamWindows, CopyDataReachesTheWindowFoundByClass) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CopyDataWindow;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QvSeamCopyDataTest";
  // RegisterClassW returns 0 when it fails, e.g. when the class name is already registered.
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"copy data target", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  // An empty title with a class name finds the window by its class alone.
  const Handle found = P().FindWindow(u"QvSeamCopyDataTest", u"");
  EXPECT_EQ(found, reinterpret_cast<Handle>(window));
  const Bytes data = B("05/14:03:07.042 QV9REG trace line");
  // 128 travels in dwData, and the handler's 1234 comes back as the result.
  EXPECT_EQ(P().SendCopyData(found, 128, data), 1234u);
  EXPECT_EQ(g_seen.word, 128u);
  EXPECT_EQ(g_seen.bytes, data);
  // An empty payload still reaches the window and clears the stored bytes.
  EXPECT_EQ(P().SendCopyData(found, 0, Bytes{}), 1234u);
  EXPECT_TRUE(g_seen.bytes.empty());
  DestroyWindow(window);
  // The window is destroyed before its class is unregistered.
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// ------------------------------------------------- event log, shared memory

// Wine and Windows both register any source name (an unknown one logs under
// Application), so a failed registration is a fault, not a missing service.
TEST(Win32SeamEventLog, EntriesAreReportedOrRefusedCleanly) {
  const Handle source = P().RegisterEventSource(u"QV9REG test");
  ASSERT_NE(source, 0u) << "RegisterEventSource failed: error " << GetLastError();
  String user, sid;
  P().GetUserName(user);
  // The return codes are not checked; if the lookup fails, `sid` stays empty.
  P().LookupAccountName(user, sid);
  const std::vector<String> strings = {u"one", u"two", u"", u"four"};
  const std::uint32_t withSid = P().ReportEvent(source, kEventError, 0, 0xC0000004u, sid, strings);
  // An entry with the user's SID may be logged or refused with kErrInvalidParameter.
  EXPECT_TRUE(withSid == 0 || withSid == kErrInvalidParameter) << withSid;
  // An empty SID string means an entry with no account, which must be logged.
  EXPECT_EQ(P().ReportEvent(source, kEventInformation, 0, 0x40000001u, u"", strings), 0u);
  // A SID string that cannot be parsed must fail with the code 1337.
  EXPECT_EQ(P().ReportEvent(source, kEventWarning, 0, 0x80000003u, u"S-not-a-sid", strings), 1337u);
  P().DeregisterEventSource(source);
}

TEST(Win32SeamSharedMemory, TwoMappingsOfOneNameShareTheBlock) {
  const String name = Format(u"QvSeamTest%u", static_cast<unsigned>(GetCurrentProcessId()));
  Handle first = 0, second = 0;
  bool existed = true;
  // The first create makes the block, so `existed` is false. The second, with the same name, opens
  // that block and reports true.
  ASSERT_EQ(P().CreateSharedMemory(name, 12, first, existed), 0u);
  EXPECT_FALSE(existed);
  ASSERT_EQ(P().CreateSharedMemory(name, 12, second, existed), 0u);
  EXPECT_TRUE(existed);
  auto* a = static_cast<std::uint8_t*>(P().MapSharedMemory(first, 12));
  auto* b = static_cast<std::uint8_t*>(P().MapSharedMemory(second, 12));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The two views lie at different addresses, yet a write through one is seen through the other.
  EXPECT_NE(a, b);
  std::memcpy(a, "TarvexFG\x01\x02\x03\x04", 12);
  EXPECT_EQ(std::memcmp(b, "TarvexFG\x01\x02\x03\x04", 12), 0);
  P().UnmapSharedMemory(a);
  P().UnmapSharedMemory(b);
  P().CloseHandle(first);
  P().CloseHandle(second);

  // Once every handle is closed the name is free again.
  ASSERT_EQ(P().CreateSharedMemory(name, 12, first, existed), 0u);
  EXPECT_FALSE(existed);
  P().CloseHandle(first);
}

TEST(Win32SeamFiles, TempPathIsAnExistingFolderWithDelimiter) {
  String temp;
  ASSERT_EQ(P().GetTempPath(temp), 0u);
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), u'\\');
  // The path ends with a backslash, which is removed before asking whether the folder exists.
  EXPECT_TRUE(P().DirectoryExists(WithoutTrailingBackslash(temp)));
}
