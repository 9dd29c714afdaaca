// The tables of Windows rules (tests/platform/oracle_cases.h) held against
// the real API: every table runs on the Win32 platform (a local folder and
// a folder on the test share) and on the in-memory machine, with the same
// expected answers, so the machine most tests run on answers as Windows does.
#include <windows.h>
// The in-memory machine's own members of these names are meant, not the
// macros (SetCurrentDirectoryW, CreateDirectoryW).
#undef SetCurrentDirectory
#undef CreateDirectory

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/default_platform.h"
#include "platform/memory/memory_machine.h"
#include "tests/platform/oracle_cases.h"
#include "tests/win32/machine_state.h"

using namespace qv;
using namespace qv::oracle_cases;
using qv::platform::MemoryMachine;

namespace {

Platform& Real() { return platform::DefaultPlatform(); }

String FromWide(const std::wstring& s) { return String(s.begin(), s.end()); }

// The test share of the prefix (scripts/wine-run.sh names it).
std::wstring UncRoot() {
  const char* root = std::getenv("QV_TEST_UNC_ROOT");
  return root ? std::wstring(root, root + std::strlen(root)) : std::wstring();
}

// The in-memory machine with a local folder and one on \\SRV\NORVA.
struct MemorySide {
  MemoryMachine m;
  const String local = u"C:\\ORACLE";
  const String unc = u"\\\\SRV\\NORVA\\ORACLE";
  MemorySide() {
    m.AddRemoteShare(u"SRV", u"NORVA");
    EXPECT_EQ(m.CreateDirectory(local), platform::kOk);
    EXPECT_EQ(m.CreateDirectory(unc), platform::kOk);
  }
};

// The real side: a scratch folder in the temporary folder and one on the
// test share, each a name no earlier run used, removed afterwards.
class RealOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(local_.ok());
    ASSERT_FALSE(UncRoot().empty()) << "QV_TEST_UNC_ROOT is not set (scripts/wine-run.sh sets it)";
    unc_ = std::make_unique<qvtest::ScratchFolder>(L"qvoracle", UncRoot());
    ASSERT_TRUE(unc_->ok()) << "no folder could be made on the test share";
  }
  String Local() const { return FromWide(local_.path()); }
  String Unc() const { return FromWide(unc_->path()); }

  qvtest::ScratchFolder local_{L"qvoracle"};
  std::unique_ptr<qvtest::ScratchFolder> unc_;
  MemorySide memory_;
};

TEST_F(RealOracle, DenyWriteSharing) {
  for (const String& folder : {Local(), Unc()}) {
    SCOPED_TRACE("real API, " + ToUtf8(folder));
    CheckSharing(Real(), folder);
  }
  for (const String& folder : {memory_.local, memory_.unc}) {
    SCOPED_TRACE("in-memory machine, " + ToUtf8(folder));
    CheckSharing(memory_.m, folder);
  }
}

TEST_F(RealOracle, RegistryValueKindsAndDefaults) {
  const std::wstring key = L"Software\\Norva\\Tests\\Oracle-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(GetTickCount64());
  struct RemoveKey {
    std::wstring key;
    ~RemoveKey() { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
  } remove{key};
  {
    SCOPED_TRACE("real API");
    CheckRegistry(Real(), FromWide(key));
  }
  SCOPED_TRACE("in-memory machine");
  CheckRegistry(memory_.m, u"Software\\Norva\\Tests\\Oracle");
}

TEST_F(RealOracle, PathForms) {
  {
    // GetFullPathNameW resolves against the process's current folder.
    wchar_t saved[MAX_PATH + 1] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(kFullPathCurrentFolder)));
    struct Restore {
      const wchar_t* folder;
      ~Restore() { SetCurrentDirectoryW(folder); }
    } restore{saved};
    SCOPED_TRACE("real API");
    CheckFullPaths(Real(), true);
  }
  {
    SCOPED_TRACE("in-memory machine");
    memory_.m.SetCurrentDirectory(kFullPathCurrentFolder);
    CheckFullPaths(memory_.m, false);
  }
  for (const String& folder : {Local(), Unc()}) {
    SCOPED_TRACE("real API, " + ToUtf8(folder));
    CheckNameForms(Real(), folder);
  }
  for (const String& folder : {memory_.local, memory_.unc}) {
    SCOPED_TRACE("in-memory machine, " + ToUtf8(folder));
    CheckNameForms(memory_.m, folder);
  }
}

TEST_F(RealOracle, TempFileNameWithUniqueOne) {
  for (const String& folder : {Local(), Unc()}) {
    SCOPED_TRACE("real API, " + ToUtf8(folder));
    CheckTempNames(Real(), folder);
  }
  for (const String& folder : {memory_.local, memory_.unc}) {
    SCOPED_TRACE("in-memory machine, " + ToUtf8(folder));
    CheckTempNames(memory_.m, folder);
  }
}

TEST_F(RealOracle, FileTimesThroughHandleAndSearch) {
  for (const String& folder : {Local(), Unc()}) {
    SCOPED_TRACE("real API, " + ToUtf8(folder));
    CheckFileTimes(Real(), folder);
  }
  for (const String& folder : {memory_.local, memory_.unc}) {
    SCOPED_TRACE("in-memory machine, " + ToUtf8(folder));
    CheckFileTimes(memory_.m, folder);
  }
}

TEST_F(RealOracle, EnvironmentBlock) {
  {
    SCOPED_TRACE("real API");
    CheckEnvironment(Real());
  }
  SCOPED_TRACE("in-memory machine");
  CheckEnvironment(memory_.m);
}

}  // namespace
