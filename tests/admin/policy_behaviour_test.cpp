// The Group Policy templates (policies/Velmora.admx) as Windows applies
// them: tests/admin/check_templates.py computes, with its small ADMX
// reader, the registry writes of each policy set with sample values and
// hands them over in the file named by QV_POLICY_WRITES. Here they are
// applied to an in-memory 64-bit machine as the Group Policy client does
// (in the 64-bit view), and the shipping 32-bit programs' code (a WOW64
// process) must then behave as the administrator's guide says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "events/alert.h"
#include "events/alert_delivery.h"
#include "platform/handles.h"
#include "platform/memory/memory_machine.h"
#include "settings/suite_settings.h"
#include "tests/connect/suite_machine.h"
#include "tests/events/mailpost_runs.h"
#include "trace/trace.h"

using namespace qv;
using namespace qv::platform;

namespace {

constexpr RootKey HKLM = RootKey::LocalMachine;

struct Write {
  std::string op, key, name, type, data;
};

// scenario NAME / op|key|name|type|data ... / end
std::map<std::string, std::vector<Write>> ReadScenarios() {
  std::map<std::string, std::vector<Write>> scenarios;
  const char* path = std::getenv("QV_POLICY_WRITES");
  if (!path) return scenarios;
  std::ifstream in(path);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("scenario ", 0) == 0) {
      current = line.substr(9);
      scenarios[current];
    } else if (line == "end") {
      current.clear();
    } else if (!current.empty()) {
      Write w;
      std::string* fields[] = {&w.op, &w.key, &w.name, &w.type, &w.data};
      std::size_t start = 0;
      for (std::string* f : fields) {
        const std::size_t bar = line.find('|', start);
        *f = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        start = bar == std::string::npos ? line.size() : bar + 1;
      }
      scenarios[current].push_back(w);
    }
  }
  return scenarios;
}

class PolicyBehaviour : public ::testing::Test {
 protected:
  PolicyBehaviour() : use_(m_) {
    m_.SetProcessBitness(MemoryMachine::ProcessBitness::Wow64);
    ResetSuiteSettingsForTests();
    ResetTraceForTests();
    m_.SetProgramBehaviour(u"MAILPOST.exe", {0, 500, 0, false});
  }
  ~PolicyBehaviour() override {
    ResetSuiteSettingsForTests();
    ResetTraceForTests();
  }

  // Applies the scenario's writes as the Group Policy client would.
  void Apply(const std::string& scenario) {
    static const auto scenarios = ReadScenarios();
    const auto it = scenarios.find(scenario);
    ASSERT_NE(it, scenarios.end()) << "no scenario " << scenario << " (QV_POLICY_WRITES names the file)";
    for (const Write& w : it->second) {
      const String key = FromUtf8(w.key), name = FromUtf8(w.name);
      if (w.op == "delete-values") {
        // The template's list keys have no subkeys: the values go with the key.
        m_.DeleteRegKey(HKLM, key);
        m_.CreateRegKeyDirect(HKLM, key);
      } else if (w.op == "delete") {
        // The client works in the 64-bit view, as the machine's helpers do.
        UniqueKey k(m_);
        if (m_.RegOpenKey(HKLM, key, kKeyAllAccess | kKeyWow64_64Key, k.put()) == kOk) m_.RegDeleteValue(k.get(), name);
      } else if (w.type == "REG_DWORD") {
        m_.SetRegDword(HKLM, key, name, static_cast<std::uint32_t>(std::stoul(w.data)));
      } else {
        ASSERT_EQ(w.type, "REG_SZ");
        m_.SetRegString(HKLM, key, name, FromUtf8(w.data));
      }
    }
  }
  std::int32_t Raise(const String& category) { return RaiseAlert(category, u"subject", u"body", 0, u"", u""); }
  std::vector<std::vector<String>> Sent() const { return testing_events::MailpostRuns(m_); }

  MemoryMachine m_;
  ScopedPlatform use_;
};

TEST_F(PolicyBehaviour, EventlogAlertToOpsGoesOutAndReplacesEarlierTriggers) {
  // A trigger set up by hand earlier: enabling the policy replaces the list.
  m_.SetRegString(HKLM, u"Software\\WOW6432Node\\Norva\\ALERTDESK\\Triggers", u"OLDCAT", u"1");
  Apply("alerts-eventlog-ops");
  EXPECT_EQ(Raise(u"EVENTLOG"), 0);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].back(), u"RECIP=ops");
  EXPECT_EQ(Raise(u"eventlog"), kAlertTooSoon);  // the default interval of 5 minutes
  EXPECT_EQ(Raise(u"OLDCAT"), kAlertOff);

  // Disabling the policy empties the lists. A user account that has sent
  // an EVENTLOG alert keeps it on through its own record of that alert
  // (the machine-wide value only switches it on), but nobody is left to
  // send to; an account that never sent one has it off.
  Apply("alerts-off");
  m_.Advance(10 * 60 * 1000);
  EXPECT_EQ(Raise(u"EVENTLOG"), kAlertNobody);
  m_.DeleteRegKey(RootKey::CurrentUser, u"Software\\Norva\\ALERTDESK");
  EXPECT_EQ(Raise(u"EVENTLOG"), kAlertOff);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(PolicyBehaviour, IntervalAndSupportCopyAreReadFromTheListTexts) {
  // The lists write text values; the interval and the support copy are
  // numbers to the programs, read from that text.
  Apply("alerts-every-one-with-support-copy");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Raise(u"JOBCREATE"), 0) << "alert " << i;
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[0].back(), u"RECIP=to,ops,support@velmora.example");
}

TEST_F(PolicyBehaviour, TemplatesServeTheThirtyTwoBitProgramsView) {
  // A 64-bit process reads Software\Norva itself, where the templates write
  // nothing: the templates are for the shipping 32-bit programs.
  m_.SetProcessBitness(MemoryMachine::ProcessBitness::Native);
  Apply("alerts-eventlog-ops");
  EXPECT_EQ(Raise(u"EVENTLOG"), kAlertOff);
}

TEST_F(PolicyBehaviour, ConnectProgramTraceFlags) {
  struct Case {
    const char* scenario;
    std::uint32_t flags;
  };
  for (const Case& c :
       {Case{"trace-connect-step", 4}, Case{"trace-connect-highlighted", 132}, Case{"trace-connect-off", 0}}) {
    SCOPED_TRACE(c.scenario);
    Apply(c.scenario);
    ResetTraceForTests();
    InitTrace(u"NORVACONNECT", u"");
    EXPECT_EQ(TraceFlags(), c.flags);
    EXPECT_EQ(TraceFlag4(), (c.flags & 4) != 0);
  }
}

TEST_F(PolicyBehaviour, LibraryDiagnosticsAndIsland) {
  // An island: the connection record names a drive path.
  m_.WriteTextFile(u"C:\\ProgramData\\Norva\\NorvaConnect.INI", "[NorvaAppdataShare]\r\nUNCname=C:\\NORVA\r\n");
  m_.WriteTextFile(u"C:\\NORVA\\TARVEX\\QTCFG.INI",
                   "[QTCONFIG]\r\nExpectedUNCpath=C:\\NORVA\\\r\nConfigurationFile=TARVEX.CFG\r\n");
  m_.WriteTextFile(u"C:\\NORVA\\TARVEX\\TARVEX.CFG", testing_connect::kSmallConfig);
  m_.MakeDirectories(u"C:\\NORVA\\NETBIN");
  // The library's event-log entries: each one's texts joined.
  auto entries = [&] {
    std::vector<String> texts;
    for (const auto& e : m_.Events()) {
      if (e.source != u"QV9REG") continue;
      String joined;
      for (const String& part : e.strings) joined += part + u"|";
      texts.push_back(joined);
    }
    return texts;
  };

  Apply("island-off");
  Apply("library-diagnostics-off");
  testing_connect::InstallLocationLibrary(m_);
  EXPECT_EQ(LoadSuiteSettings(false, false, true), -945);
  EXPECT_TRUE(entries().empty());

  Apply("island-on");
  Apply("library-diagnostics-trying");
  testing_connect::InstallLocationLibrary(m_);
  EXPECT_EQ(LoadSuiteSettings(false, false, true), 0);
  EXPECT_EQ(GetAppDataDir(), u"C:\\NORVA\\TARVEX\\");
  ASSERT_EQ(entries().size(), 1u);  // 4: the Trying entry (Using needs 2)
  EXPECT_NE(entries()[0].find(u"QV9REG Trying "), String::npos);
}

}  // namespace
