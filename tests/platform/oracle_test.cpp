// The tables of Windows rules (tests/platform/oracle_cases.h) on the
// in-memory machine; under Wine, qv_win32_tests runs them on the real API
// and on the in-memory machine too.
#include "tests/platform/oracle_cases.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_machine.h"

namespace qv::platform {
namespace {

using namespace qv::oracle_cases;

// A machine with a local folder and a folder on \\SRV\NORVA, both empty.
class MemoryOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    m.AddRemoteShare(u"SRV", u"NORVA");
    ASSERT_EQ(m.CreateDirectory(kLocal), kOk);
    ASSERT_EQ(m.CreateDirectory(kUnc), kOk);
  }
  static constexpr const char16_t* kLocal = u"C:\\ORACLE";
  static constexpr const char16_t* kUnc = u"\\\\SRV\\NORVA\\ORACLE";
  MemoryMachine m;
};

TEST_F(MemoryOracle, DenyWriteSharing) {
  for (const char16_t* folder : {kLocal, kUnc}) {
    SCOPED_TRACE(ToUtf8(folder));
    CheckSharing(m, folder);
  }
}

TEST_F(MemoryOracle, RegistryValueKindsAndDefaults) { CheckRegistry(m, u"Software\\Norva\\Tests\\Oracle"); }

TEST_F(MemoryOracle, PathForms) {
  m.SetCurrentDirectory(kFullPathCurrentFolder);
  CheckFullPaths(m, false);
  for (const char16_t* folder : {kLocal, kUnc}) {
    SCOPED_TRACE(ToUtf8(folder));
    CheckNameForms(m, folder);
  }
}

TEST_F(MemoryOracle, TempFileNameWithUniqueOne) {
  for (const char16_t* folder : {kLocal, kUnc}) {
    SCOPED_TRACE(ToUtf8(folder));
    CheckTempNames(m, folder);
  }
}

TEST_F(MemoryOracle, FileTimesThroughHandleAndSearch) {
  for (const char16_t* folder : {kLocal, kUnc}) {
    SCOPED_TRACE(ToUtf8(folder));
    CheckFileTimes(m, folder);
  }
}

TEST_F(MemoryOracle, EnvironmentBlock) { CheckEnvironment(m); }

}  // namespace
}  // namespace qv::platform
