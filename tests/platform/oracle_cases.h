// Tables of the Windows rules the in-memory machine models, each with the
// answers Windows gives. The native tests run every table on the in-memory
// machine; under Wine the same tables run on the real API and on the
// in-memory machine, so a rule the machine gets wrong shows up as a
// difference from Windows, not as a product fault found later.
//
// Where Wine answers differently from documented Windows behaviour, the row
// keeps the Windows answer and names Wine's own answer and the reason
// (`wine`); only the run on the real API under Wine takes that answer.
//
// Each Check... function runs one table through one machine: `p` is the
// machine, `folder` an existing, empty, writable folder of it (no trailing
// backslash), `real` true for the run on the real API.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/seam.h"
#include "platform/text.h"

namespace qv::oracle_cases {

using platform::Disposition;
using platform::FileTime;
using platform::Handle;
using platform::Platform;
using platform::RegType;
using platform::RegValue;
using platform::RootKey;

inline std::string U8(const String& s) { return ToUtf8(s); }

// Replaces every "{dir}" of a pattern with the folder.
inline String Expand(const char16_t* pattern, const String& folder) {
  String s = pattern;
  for (std::size_t at = s.find(u"{dir}"); at != String::npos; at = s.find(u"{dir}", at + folder.size()))
    s.replace(at, 5, folder);
  return s;
}

// ------------------------------------------------------------ deny-write sharing

// One file opened twice: the second open's answer. The first ten rows are
// the machine's own rules; the rest are every pair of the opens the product
// makes: pointer file and configuration file (read, deny write), trace file
// (read and write, deny write), INI and whole-file reads (read, share read
// and write), whole-file writes (write, share nothing).
struct SharingCase {
  const char* what;
  std::uint32_t access1, share1, access2, share2, expected;
};

inline std::vector<SharingCase> SharingCases() {
  using namespace platform;
  const std::uint32_t R = kGenericRead, W = kGenericWrite, RW = kGenericRead | kGenericWrite;
  const std::uint32_t sR = kShareRead, sW = kShareWrite, sRW = kShareRead | kShareWrite;
  const std::uint32_t ok = kOk, no = kErrSharingViolation;
  return {
      {"two readers sharing both", R, sRW, R, sRW, ok},
      {"two readers sharing reading", R, sR, R, sR, ok},
      {"the first does not share writing", W, sR, W, sRW, no},
      {"... but shares reading", W, sR, R, sRW, ok},
      {"a reader that denies writers meets a writer", R, sR, W, sRW, no},
      {"the second would deny the first's write", RW, sRW, R, sR, no},
      {"two readers-writers sharing both", RW, sRW, RW, sRW, ok},
      {"the first shares nothing", R, 0, R, sRW, no},
      {"an attribute-only open holds no access", 0, 0, RW, sRW, ok},
      {"two writers sharing writing", W, sW, W, sW, ok},
      // pointer/config read (R, sR) first
      {"config read, then config read", R, sR, R, sR, ok},
      {"config read, then trace writer", R, sR, RW, sR, no},
      {"config read, then INI read", R, sR, R, sRW, ok},
      {"config read, then whole-file write", R, sR, W, 0, no},
      // trace writer (RW, sR) first
      {"trace writer, then config read", RW, sR, R, sR, no},
      {"trace writer, then trace writer", RW, sR, RW, sR, no},
      {"trace writer, then INI read", RW, sR, R, sRW, ok},
      {"trace writer, then whole-file write", RW, sR, W, 0, no},
      // INI read (R, sRW) first
      {"INI read, then config read", R, sRW, R, sR, ok},
      {"INI read, then trace writer", R, sRW, RW, sR, ok},
      {"INI read, then INI read", R, sRW, R, sRW, ok},
      {"INI read, then whole-file write", R, sRW, W, 0, no},
      // whole-file write (W, 0) first
      {"whole-file write, then config read", W, 0, R, sR, no},
      {"whole-file write, then trace writer", W, 0, RW, sR, no},
      {"whole-file write, then INI read", W, 0, R, sRW, no},
      {"whole-file write, then whole-file write", W, 0, W, 0, no},
  };
}

inline void CheckSharing(Platform& p, const String& folder) {
  const String file = folder + u"\\SHARED.TXT";
  ASSERT_EQ(p.WriteWholeFile(file, Bytes{'x'}), platform::kOk) << U8(file);
  for (const SharingCase& c : SharingCases()) {
    SCOPED_TRACE(c.what);
    Handle a = 0, b = 0;
    ASSERT_EQ(p.OpenFile(file, c.access1, c.share1, Disposition::OpenExisting, a), platform::kOk);
    EXPECT_EQ(p.OpenFile(file, c.access2, c.share2, Disposition::OpenExisting, b), c.expected);
    EXPECT_EQ(b == 0, c.expected != platform::kOk);
    p.CloseHandle(a);
    if (b) p.CloseHandle(b);
  }
  EXPECT_EQ(p.DeleteFile(file), platform::kOk);
}

// ------------------------------------------------------------ registry kinds

// A value stored with RegSetValueExW and read back: its kind and bytes come
// back exactly as stored (a string without its terminating NUL included),
// and the product's readers give these answers, with "<default>" and -7 as
// their defaults.
struct RegistryCase {
  const char* what;
  RegType type;
  Bytes data;
  const char16_t* asString;
  std::int32_t asInteger;
};

inline Bytes Utf16(const std::u16string& s, bool terminated = true) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminated) b.insert(b.end(), {0, 0});
  return b;
}

inline std::vector<RegistryCase> RegistryCases() {
  return {
      {"REG_SZ with a number", RegType::Sz, Utf16(u"42"), u"42", 42},
      {"REG_SZ empty", RegType::Sz, Utf16(u""), u"", -7},
      {"REG_EXPAND_SZ stays unexpanded", RegType::ExpandSz, Utf16(u"%SystemRoot%\\x"), u"%SystemRoot%\\x", -7},
      {"REG_DWORD all ones", RegType::Dword, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, u"<default>", -1},
      {"REG_QWORD beyond 32 bits", RegType::Qword, Bytes{5, 0, 0, 0, 1, 0, 0, 0}, u"<default>", 5},
      {"REG_BINARY holding UTF-16 text", RegType::Binary, Utf16(u"42"), u"42", 0x00320034},
      {"REG_BINARY empty", RegType::Binary, Bytes{}, u"", 0},
      {"REG_MULTI_SZ", RegType::MultiSz, Utf16(std::u16string(u"a\0b\0", 4)), u"<default>", -7},
      {"REG_NONE", RegType::None, Bytes{1, 2}, u"<default>", -7},
  };
}

// `key`: a fresh key under HKEY_CURRENT_USER, removed by the caller.
inline void CheckRegistry(Platform& p, const String& key) {
  platform::ScopedPlatform current(p);
  platform::UniqueKey k(p);
  ASSERT_EQ(p.RegCreateKey(RootKey::CurrentUser, key, platform::kKeyAllAccess, k.put()), platform::kOk) << U8(key);
  // A new key's unnamed (default) value is not set, and neither is any other.
  RegValue value;
  EXPECT_EQ(p.RegQueryValue(k.get(), u"", value, true), platform::kErrFileNotFound);
  EXPECT_EQ(p.RegQueryValue(k.get(), u"Missing", value, true), platform::kErrFileNotFound);
  EXPECT_EQ(ReadRegString(RootKey::CurrentUser, key, u"Missing", u"<default>"), u"<default>");
  EXPECT_EQ(ReadRegInteger(RootKey::CurrentUser, key, u"Missing", -7), -7);
  EXPECT_EQ(ReadRegString(RootKey::CurrentUser, key + u"\\NoSuchKey", u"", u"<default>"), u"<default>");
  // The unnamed value is set and read by the empty name.
  ASSERT_EQ(p.RegSetValue(k.get(), u"", RegType::Sz, Utf16(u"unnamed")), platform::kOk);
  EXPECT_EQ(ReadRegString(RootKey::CurrentUser, key, u"", u"<default>"), u"unnamed");
  int n = 0;
  for (const RegistryCase& c : RegistryCases()) {
    SCOPED_TRACE(c.what);
    const String name = u"Value" + ToString(static_cast<std::int64_t>(++n));
    ASSERT_EQ(p.RegSetValue(k.get(), name, c.type, c.data), platform::kOk);
    // Names ignore case.
    const String other = AsciiUpper(name);
    RegValue sized;
    ASSERT_EQ(p.RegQueryValue(k.get(), other, sized, false), platform::kOk);
    EXPECT_EQ(sized.type, c.type);
    EXPECT_EQ(sized.data.size(), c.data.size());
    RegValue read;
    ASSERT_EQ(p.RegQueryValue(k.get(), other, read, true), platform::kOk);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.data);
    EXPECT_EQ(U8(ReadRegString(RootKey::CurrentUser, key, name, u"<default>")), U8(c.asString));
    EXPECT_EQ(ReadRegInteger(RootKey::CurrentUser, key, name, -7), c.asInteger);
  }
  // (No row stores a string without its terminating NUL: RegSetValueExW
  // then counts a NUL that follows the data in memory, beyond the bytes
  // given, so the stored size depends on what lies behind the buffer.)
  // A deleted value is gone; deleting it again reports so.
  EXPECT_EQ(p.RegDeleteValue(k.get(), u"VALUE1"), platform::kOk);
  EXPECT_EQ(p.RegQueryValue(k.get(), u"Value1", value, true), platform::kErrFileNotFound);
  EXPECT_EQ(p.RegDeleteValue(k.get(), u"Value1"), platform::kErrFileNotFound);
}

// ------------------------------------------------------------ path forms

// GetFullPathNameW with the current folder C:\windows. Nothing is looked up
// on disk.
struct FullPathCase {
  const char16_t* in;
  const char16_t* out;
  const char16_t* wine = nullptr;  // Wine's answer where it differs (see `note`)
  const char* note = nullptr;
};

inline const char16_t* kFullPathCurrentFolder = u"C:\\windows";

inline std::vector<FullPathCase> FullPathCases() {
  return {
      {u"x.txt", u"C:\\windows\\x.txt"},
      {u"..\\a", u"C:\\a"},
      {u"C:x", u"C:\\windows\\x"},
      {u"\\foo", u"C:\\foo"},
      {u"C:/a//b", u"C:\\a\\b"},
      {u"C:\\a\\.\\b\\..\\c\\", u"C:\\a\\c\\"},
      {u"C:\\a\\b.", u"C:\\a\\b"},
      {u"C:\\a\\b. . ", u"C:\\a\\b"},
      {u"C:\\a\\b...", u"C:\\a\\b"},
      {u"C:\\a.\\b", u"C:\\a\\b"},  // a name that ends in one period loses it
      {u"C:\\a \\b", u"C:\\a \\b"},
      {u"\\\\srv\\share\\..\\x", u"\\\\srv\\share\\x"},
      {u"\\\\srv\\share\\a\\b.", u"\\\\srv\\share\\a\\b"},
      {u"\\\\srv\\share\\a\\", u"\\\\srv\\share\\a\\"},
      {u"\\\\?\\C:\\a\\..\\b.", u"\\\\?\\C:\\a\\..\\b.", u"C:\\b",
       "Windows passes a \\\\?\\ name through unchanged (it skips normalisation); Wine 8 drops the prefix "
       "and normalises the rest"},
      {u"\\\\.\\C:\\a\\..\\b", u"\\\\.\\C:\\b"},
  };
}

inline void CheckFullPaths(Platform& p, bool real) {
  for (const FullPathCase& c : FullPathCases()) {
    SCOPED_TRACE(U8(c.in));
    String full;
    EXPECT_EQ(p.GetFullPathName(c.in, full), platform::kOk);
    const char16_t* want = real && c.wine ? c.wine : c.out;
    EXPECT_EQ(U8(full), U8(want)) << (c.note ? c.note : "");
  }
}

// A file reached through other forms of its name: GetFileAttributesW's
// answer. Trailing dots and blanks of the last name are dropped, except
// after "\\?\", which passes the name to the file system as it stands.
struct NameFormCase {
  const char16_t* path;  // "{dir}": the folder holding X.TXT
  std::uint32_t error;
};

inline std::vector<NameFormCase> NameFormCases() {
  using platform::kErrFileNotFound;
  using platform::kErrPathNotFound;
  using platform::kOk;
  return {
      {u"{dir}\\X.TXT", kOk},
      {u"{dir}\\x.txt", kOk},
      {u"{dir}\\X.TXT.", kOk},
      {u"{dir}\\X.TXT . .", kOk},
      {u"{dir}\\.\\X.TXT", kOk},
      {u"{dir}\\SUB\\..\\X.TXT", kOk},
      {u"{dir}/X.TXT", kOk},
      {u"\\\\?\\{dir}\\X.TXT", kOk},
      {u"\\\\?\\{dir}\\X.TXT.", kErrFileNotFound},
      {u"{dir}\\Y.TXT", kErrFileNotFound},
      {u"{dir}\\NOPE\\X.TXT", kErrPathNotFound},
  };
}

// `folder` must be a full path ("C:\..." or "\\server\share\...").
inline void CheckNameForms(Platform& p, const String& folder) {
  ASSERT_EQ(p.WriteWholeFile(folder + u"\\X.TXT", Bytes{'x'}), platform::kOk);
  ASSERT_EQ(p.CreateDirectory(folder + u"\\SUB"), platform::kOk);
  const bool unc = folder.rfind(u"\\\\", 0) == 0;
  for (const NameFormCase& c : NameFormCases()) {
    // "\\?\" before a UNC name is "\\?\UNC\server\share".
    String path = Expand(c.path, folder);
    if (unc && path.rfind(u"\\\\?\\\\\\", 0) == 0) path = u"\\\\?\\UNC\\" + path.substr(6);
    SCOPED_TRACE(U8(path));
    std::uint32_t attributes = 0;
    EXPECT_EQ(p.GetFileAttributes(path, attributes), c.error);
    if (c.error == platform::kOk) {
      EXPECT_EQ(attributes & platform::kAttrDirectory, 0u);
    }
  }
  EXPECT_EQ(p.DeleteFile(folder + u"\\X.TXT"), platform::kOk);
  EXPECT_EQ(p.RemoveDirectory(folder + u"\\SUB"), platform::kOk);
}

// ------------------------------------------------------------ temporary names

// GetTempFileNameW with unique number 1: the name is formed from the first
// three characters of the prefix and the number in hexadecimal, and no file
// is made.
struct TempNameCase {
  const char16_t* folder;  // "{dir}"
  const char16_t* prefix;
  const char16_t* name;
};

inline std::vector<TempNameCase> TempNameCases() {
  return {
      {u"{dir}", u"QVT", u"{dir}\\QVT1.tmp"},
      {u"{dir}\\", u"QVTMP", u"{dir}\\QVT1.tmp"},
      {u"{dir}", u"qv", u"{dir}\\qv1.tmp"},
      {u"{dir}", u"", u"{dir}\\1.tmp"},
  };
}

inline void CheckTempNames(Platform& p, const String& folder) {
  for (const TempNameCase& c : TempNameCases()) {
    SCOPED_TRACE(U8(Expand(c.folder, folder)) + " + " + U8(c.prefix));
    String path;
    EXPECT_EQ(p.GetTempFileName(Expand(c.folder, folder), c.prefix, path, 1), platform::kOk);
    EXPECT_EQ(U8(path), U8(Expand(c.name, folder)));
    EXPECT_FALSE(p.FileExists(path)) << "a name with a given number is only formed";
  }
}

// ------------------------------------------------------------ file times

// A file's last-write time read through an open handle (GetFileTime) and
// through FindFirstFileW: the same time, the time of the write, and not
// moved by reading.
inline void CheckFileTimes(Platform& p, const String& folder) {
  const String file = folder + u"\\TIMES.FT1";
  const FileTime before = p.GetSystemTimeAsFileTime();
  ASSERT_EQ(p.WriteWholeFile(file, Bytes{'a', 'b', 'c'}), platform::kOk);
  const FileTime after = p.GetSystemTimeAsFileTime();

  FileTime byHandle = 0, found = 0, byPattern = 0;
  {
    platform::UniqueFile f(p);
    ASSERT_EQ(p.OpenFile(file, platform::kGenericRead, platform::kShareRead, Disposition::OpenExisting, f.put()),
              platform::kOk);
    ASSERT_EQ(p.GetFileWriteTimeOf(f.get(), byHandle), platform::kOk);
    char buffer[8];
    std::uint32_t got = 0;
    ASSERT_EQ(p.ReadFile(f.get(), buffer, sizeof buffer, got), platform::kOk);
    EXPECT_EQ(got, 3u);
  }
  ASSERT_EQ(p.FindFirstFileWriteTime(file, found), platform::kOk);
  ASSERT_EQ(p.FindFirstFileWriteTime(folder + u"\\TIMES.FT?", byPattern), platform::kOk);
  EXPECT_EQ(byHandle, found);
  EXPECT_EQ(byPattern, found);
  // Within the write, give or take the 2 s of the coarsest file systems.
  constexpr FileTime kSlack = 2 * 10000000ull;
  EXPECT_GE(found + kSlack, before);
  EXPECT_LE(found, after + kSlack);

  // Reading did not move it.
  FileTime again = 0;
  ASSERT_EQ(p.FindFirstFileWriteTime(file, again), platform::kOk);
  EXPECT_EQ(again, found);

  FileTime none = 99;
  EXPECT_EQ(p.FindFirstFileWriteTime(folder + u"\\MISSING.FT1", none), platform::kErrFileNotFound);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(p.FindFirstFileWriteTime(folder + u"\\NOPE\\*", none), platform::kErrPathNotFound);
  EXPECT_EQ(p.DeleteFile(file), platform::kOk);
}

// ------------------------------------------------------------ environment block

// Variables set in the process: GetEnvironmentVariableW and the block of
// GetEnvironmentStringsW agree on each, names ignore case, an empty value
// is a set variable, and a removed one is in neither.
struct EnvironmentCase {
  const char16_t* name;
  String value;
};

inline std::vector<EnvironmentCase> EnvironmentCases() {
  return {
      {u"QvOracleOne", u"one"},
      {u"QVORACLEEMPTY", u""},
      {u"QvOracleEquals", u"a=b=c"},
      {u"QvOracleLong", String(300, u'v')},
      {u"QvOracle Blank", u" blanks kept "},
  };
}

inline void CheckEnvironment(Platform& p) {
  for (const EnvironmentCase& c : EnvironmentCases()) ASSERT_TRUE(p.SetEnvironmentVariable(c.name, c.value));
  std::vector<std::pair<String, String>> block;
  ASSERT_TRUE(p.GetEnvironmentStrings(block));
  for (const EnvironmentCase& c : EnvironmentCases()) {
    SCOPED_TRACE(U8(c.name));
    String value = u"stale";
    EXPECT_TRUE(p.GetEnvironmentVariable(AsciiUpper(c.name), value));
    EXPECT_EQ(U8(value), U8(c.value));
    int entries = 0;
    for (const auto& [name, blockValue] : block)
      if (EqualsNoCaseAscii(name, c.name)) {
        ++entries;
        EXPECT_EQ(U8(name), U8(c.name)) << "the block keeps the name as set";
        EXPECT_EQ(U8(blockValue), U8(c.value));
      }
    EXPECT_EQ(entries, 1);
  }
  for (const EnvironmentCase& c : EnvironmentCases()) ASSERT_TRUE(p.SetEnvironmentVariable(c.name, std::nullopt));
  ASSERT_TRUE(p.GetEnvironmentStrings(block));
  for (const EnvironmentCase& c : EnvironmentCases()) {
    String value;
    EXPECT_FALSE(p.GetEnvironmentVariable(c.name, value)) << U8(c.name);
    for (const auto& entry : block) EXPECT_FALSE(EqualsNoCaseAscii(entry.first, c.name)) << U8(c.name);
  }
}

}  // namespace qv::oracle_cases
