// Operator alerts on the in-memory machine: triggers, the per-user time and
// the interval, the recipient fallback, the category table, the trace files
// attached, the alerts of the event log writer and the re-entrancy guard.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "events/alert.h"
#include "events/alert_delivery.h"
#include "events/alert_report.h"
#include "events/event_log.h"
#include "locator/qv9reg.h"
#include "platform/memory/memory_machine.h"
#include "settings/no_effect.h"
#include "settings/suite_settings.h"
#include "tests/connect/suite_machine.h"
#include "tests/events/mailpost_runs.h"
#include "tools/mailpost_standin/doubling_parser.h"

using namespace qv;
using namespace qv::platform;

namespace {

constexpr RootKey HKLM = RootKey::LocalMachine;
constexpr RootKey HKCU = RootKey::CurrentUser;
constexpr std::uint64_t kMinute = 60ull * 10000000ull;

class Alerts : public ::testing::Test {
 protected:
  Alerts() : use_(m_) {
    ResetSuiteSettingsForTests();
    m_.SetProgramBehaviour(u"MAILPOST.exe", {0, 500, 0, false});
  }
  ~Alerts() override { ResetSuiteSettingsForTests(); }
  void Trigger(const String& category, const String& time, const String& recipients = u"ops",
               std::optional<std::int32_t> norva = std::nullopt, std::optional<std::int32_t> interval = std::nullopt) {
    m_.SetRegString(HKLM, kTriggersKey, category, time);
    if (!recipients.empty()) m_.SetRegString(HKLM, kTriggerRecipientsKey, category, recipients);
    if (norva) m_.SetRegDword(HKLM, kTriggerNorvaKey, category, static_cast<std::uint32_t>(*norva));
    if (interval) m_.SetRegDword(HKLM, kTriggerIntervalsKey, category, static_cast<std::uint32_t>(*interval));
  }
  std::int32_t Raise(const String& category, std::int64_t detail = 0) {
    return RaiseAlert(category, u"subject", u"body", detail, u"", u"");
  }
  std::optional<String> UserTime(const String& category) { return m_.GetRegString(HKCU, kTriggersKey, category); }
  String Now() { return ToString(static_cast<std::int64_t>(m_.GetSystemTimeAsFileTime())); }
  std::vector<std::vector<String>> Sent() const { return testing_events::MailpostRuns(m_); }
  MemoryMachine m_;
  ScopedPlatform use_;
};

TEST_F(Alerts, OffUnlessTheMachineWideValueIsANonZeroNumber) {
  EXPECT_EQ(Raise(u"X"), kAlertOff);  // no Triggers key at all
  Trigger(u"X", u"0");
  EXPECT_EQ(Raise(u"X"), kAlertOff);
  Trigger(u"X", u"yes");
  EXPECT_EQ(Raise(u"X"), kAlertOff);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(UserTime(u"X"));
}

TEST_F(Alerts, OnAtOnceThenHeldForTheIntervalThenOnAgain) {
  Trigger(u"X", u"1");
  const String first = Now();
  EXPECT_EQ(Raise(u"X"), 0);
  EXPECT_EQ(UserTime(u"X"), first);  // the time before sending
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0], (std::vector<String>{u"MAILPOST.exe", u"AUTO", u"SUBJECT=subject", u"BODY=Text:body",
                                            u"RECIP=ops"}));

  m_.Advance(4 * 60 * 1000);
  EXPECT_EQ(Raise(u"X"), kAlertTooSoon);
  EXPECT_EQ(UserTime(u"X"), first);
  EXPECT_EQ(Sent().size(), 1u);

  m_.SetUtc(std::stoull(ToUtf8(first)) + 5 * kMinute);  // exactly the interval later
  EXPECT_EQ(Raise(u"X"), 0);
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(Alerts, IntervalZeroSendsEveryAlertAndAnIntervalIsInMinutes) {
  Trigger(u"X", u"1", u"ops", std::nullopt, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Raise(u"X"), 0);
  EXPECT_EQ(Sent().size(), 3u);

  Trigger(u"Y", u"1", u"ops", std::nullopt, 30);
  EXPECT_EQ(Raise(u"Y"), 0);
  m_.Advance(29 * 60 * 1000);
  EXPECT_EQ(Raise(u"Y"), kAlertTooSoon);
  m_.Advance(60 * 1000);
  EXPECT_EQ(Raise(u"Y"), 0);
}

TEST_F(Alerts, ThePerUserTimeDecidesWhenItIsLaterThanTheMachineWideOne) {
  const std::uint64_t now = m_.GetSystemTimeAsFileTime();
  // Machine-wide long ago, per user a minute ago: held.
  Trigger(u"X", ToString(static_cast<std::int64_t>(now - 60 * kMinute)));
  m_.SetRegString(HKCU, kTriggersKey, u"X", ToString(static_cast<std::int64_t>(now - kMinute)));
  EXPECT_EQ(Raise(u"X"), kAlertTooSoon);
  // Per user older than machine-wide: the machine-wide time decides.
  Trigger(u"Z", ToString(static_cast<std::int64_t>(now - kMinute)));
  m_.SetRegString(HKCU, kTriggersKey, u"Z", u"1");
  EXPECT_EQ(Raise(u"Z"), kAlertTooSoon);
  // A per-user value that is not a number counts as 0.
  Trigger(u"W", u"1");
  m_.SetRegString(HKCU, kTriggersKey, u"W", u"garbage");
  EXPECT_EQ(Raise(u"W"), 0);
  // Without the machine-wide key a per-user time alone switches the alert on,
  // and no other machine-wide value is read, though they are there:
  // recipients, TriggerNorva and interval keep their defaults.
  MemoryMachine m;
  ScopedPlatform use(m);
  m.SetProgramBehaviour(u"MAILPOST.exe", {0, 0, 0, false});
  m.SetRegString(HKCU, kTriggersKey, u"X", u"1");
  m.SetRegString(HKCU, u"Software\\Norva\\MAILPOST", u"AutoDefaultRecipients", u"me");
  m.SetRegString(HKLM, kTriggerRecipientsKey, u"X", u"configured");
  m.SetRegDword(HKLM, kTriggerNorvaKey, u"X", 9);
  m.SetRegDword(HKLM, kTriggerIntervalsKey, u"X", 0);
  ASSERT_FALSE(m.KeyExists(HKLM, kTriggersKey));
  const AlertState state = ReadAlertState(u"X", 0);
  EXPECT_FALSE(state.machineWide);
  EXPECT_EQ(state.configuredRecipients, u"");
  EXPECT_EQ(state.norva, 0);
  EXPECT_EQ(state.intervalMinutes, 5);
  EXPECT_EQ(RaiseAlert(u"X", u"s", u"b", 0, u"", u""), 0);
  ASSERT_EQ(m.StartedProcesses().size(), 1u);  // no copy to the maker
  EXPECT_EQ(mailpost::ParseDoubling(m.StartedProcesses()[0].commandLine),
            (std::vector<String>{u"MAILPOST.exe", u"AUTO", u"SUBJECT=s", u"BODY=Text:b", u"RECIP=me"}));
  m.Advance(60 * 1000);  // the default interval of 5 minutes, not 0
  EXPECT_EQ(RaiseAlert(u"X", u"s", u"b", 0, u"", u""), kAlertTooSoon);
}

TEST_F(Alerts, TheCategoryIsFoundInAnyLetterCase) {
  Trigger(u"EVENTLOG", u"1", u"ops", 1, 0);
  Settings().AppDataDir = u"C:\\TARVEX\\";
  Settings().TraceDir = u"C:\\TARVEX\\LOG\\";
  m_.SetRegString(HKCU, u"Software\\Norva\\Engine", u"Nodename", u"N1");
  m_.WriteTextFile(u"C:\\TARVEX\\LOG\\N1.FT1", "x");
  m_.SetLastWriteTime(u"C:\\TARVEX\\LOG\\N1.FT1", m_.GetSystemTimeAsFileTime());
  EXPECT_EQ(Raise(u"eventlog"), 0);
  ASSERT_EQ(Sent().size(), 2u);  // recipients and attachments: AUTO, then NORVA_WT with the file
  EXPECT_EQ(Sent()[1].back(), u"C:\\TARVEX\\LOG\\N1.FT1");
}

TEST_F(Alerts, TheHtmlBodyAndTheNodeReachTheSenderAndTheTraceCollection) {
  Trigger(u"EVENTLOG", u"1", u"ops", 1, 0);
  Settings().AppDataDir = u"C:\\TARVEX\\";
  Settings().TraceDir = u"C:\\TARVEX\\LOG\\";
  m_.SetRegString(HKCU, u"Software\\Norva\\Engine", u"Nodename", u"N1");  // this machine's node
  for (const char16_t* file : {u"C:\\TARVEX\\LOG\\N1.TR1", u"C:\\TARVEX\\LOG\\N2.TR1"}) {
    m_.WriteTextFile(file, "x");
    m_.SetLastWriteTime(file, m_.GetSystemTimeAsFileTime());
  }
  std::uint32_t* n1 = reinterpret_cast<std::uint32_t*>(m_.HoldSharedMemory(u"TarvexFGN1", 12));
  std::uint32_t* n2 = reinterpret_cast<std::uint32_t*>(m_.HoldSharedMemory(u"TarvexFGN2", 12));
  n1[2] = n2[2] = kEngineSignature1;
  EXPECT_EQ(RaiseAlert(u"EVENTLOG", u"subject", u"body", 0, u"<B>body</B>", u"N2"), 0);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[0], (std::vector<String>{u"MAILPOST.exe", u"AUTO", u"SUBJECT=subject", u"BODY=Text:body",
                                            u"HTML=Text:<B>body</B>", u"RECIP=ops"}));
  EXPECT_EQ(Sent()[1], (std::vector<String>{u"MAILPOST.exe", u"NORVA_WT", u"SUBJECT=subject", u"BODY=Text:body",
                                            u"HTML=Text:<B>body</B>", u"RECIP=" + String(kMakerSupportAddress1),
                                            u"C:\\TARVEX\\LOG\\N2.TR1"}));
  // The named node's engine was asked to flush, not this machine's.
  EXPECT_EQ(n2[0], 1u);
  EXPECT_EQ(n1[0], 0u);
}

TEST_F(Alerts, NobodyToSendToGivesMinus3ButTheTimeIsRecorded) {
  Trigger(u"X", u"1", u"");
  EXPECT_EQ(Raise(u"X"), kAlertNobody);
  EXPECT_TRUE(UserTime(u"X"));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Alerts, TheDefaultRecipientsStandInUnlessTriggerNorvaIsNegative) {
  m_.SetRegString(HKCU, u"Software\\Norva\\MAILPOST", u"AutoDefaultRecipients", u"fallback");
  Trigger(u"A", u"1", u"", std::nullopt, 0);
  EXPECT_EQ(Raise(u"A"), 0);
  EXPECT_EQ(Sent().back().back(), u"RECIP=fallback");
  Trigger(u"B", u"1", u"", -8, 0);  // no fallback: only the maker's copy
  EXPECT_EQ(Raise(u"B"), 0);
  EXPECT_EQ(Sent().back()[1], u"NORVA_WT");
  EXPECT_EQ(Sent().back().back(), u"RECIP=" + String(kMakerSupportAddress2));
  Trigger(u"C", u"1", u"configured", std::nullopt, 0);
  EXPECT_EQ(Raise(u"C"), 0);
  EXPECT_EQ(Sent().back().back(), u"RECIP=configured");
}

TEST_F(Alerts, ASenderThatCannotStartStillCostsTheInterval) {
  m_.SetProgramBehaviour(u"MAILPOST.exe", {kErrFileNotFound, 0, 0, false});
  Trigger(u"X", u"1");
  EXPECT_EQ(Raise(u"X"), -1);
  EXPECT_TRUE(UserTime(u"X"));
  EXPECT_EQ(Raise(u"X"), kAlertTooSoon);
  // A refused write of the per-user time does not stop the alert.
  m_.DenyRegistryWrite(HKCU, u"Software\\Norva\\ALERTDESK");
  m_.SetProgramBehaviour(u"MAILPOST.exe", {0, 0, 4, false});
  Trigger(u"Y", u"1");
  EXPECT_EQ(Raise(u"Y"), 4);
  EXPECT_FALSE(UserTime(u"Y"));
}

TEST(AlertTraceKinds, TheCategoryTable) {
  struct Case {
    const char16_t* category;
    std::int64_t detail;
    std::uint8_t kinds;
  } cases[] = {
      {u"CONSOL", 0, 3},      {u"ENGINELOG", 0, 1},    {u"ENGINEOPTFS", 0, 1},  {u"ENGINERTE", 0, 3},
      {u"ENGINEVARSET", 0, 0}, {u"ENGINEVARSET", -5, 1}, {u"EVENTLOG", 0, 3},   {u"eventlog", 0, 3},
      {u"EventLog", 0, 3},    {u"EVENTWARN", 0, 0},    {u"QTMRGMV", 0, 0},     {u"GWFSFAIL", 0, 8},
      {u"GWMSGFAIL", 0, 8},   {u"GWLOADERROR", 0, 8},  {u"GWOMAFAIL", 0, 8},   {u"GWPORTMON", 0, 8},
      {u"GWTNEF", 0, 8},      {u"gwsaveerror", 0, 8},  {u"GWRECOVER", 0, 0},   {u"JOBCREATE", 0, 0},
      {u"JOBLAUNCH", 0, 0},   {u"JOBPRECONV", 0, 0},   {u"LINKPROBE", 0, 0},   {u"OMAGUI", 0, 0},
      {u"UNHEXC", 0, 5},      {u"SOMETHING", 0, 0},    {u"", 0, 0},
      {u"EVENTLOG ", 0, 0},   {u"\u0435VENTLOG", 0, 0},  // a trailing blank, a Cyrillic e: other names
      // Only a to z are upper-cased: the dotless i (U+0131) and the long s
      // (U+017F), which locale upper-casing turns into I and S, stay.
      {u"ENG\u0131NELOG", 0, 0}, {u"eng\u0131nelog", 0, 0}, {u"con\u017Fol", 0, 0},
      {u"GW\u017FAVEERROR", 0, 0}, {u"UNHEXC\u0131", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AlertTraceKinds(c.category, c.detail), c.kinds) << ToUtf8(c.category);
}

TEST_F(Alerts, TraceFilesAreCollectedOnlyWhenTriggerNorvaIsNotZero) {
  Settings().AppDataDir = u"C:\\TARVEX\\";
  Settings().TraceDir = u"C:\\TARVEX\\LOG\\";
  m_.WriteTextFile(u"C:\\TARVEX\\LOG\\GATEWAY.GW1", "x");
  m_.SetLastWriteTime(u"C:\\TARVEX\\LOG\\GATEWAY.GW1", m_.GetSystemTimeAsFileTime());
  Trigger(u"GWMSGFAIL", u"1", u"", 0, 0);
  m_.SetRegString(HKCU, u"Software\\Norva\\MAILPOST", u"AutoDefaultRecipients", u"ops");
  EXPECT_EQ(Raise(u"GWMSGFAIL"), 0);
  EXPECT_EQ(Sent().back().size(), 5u);  // no attachments
  EXPECT_EQ(m_.Count("FindFirstFileW"), 0u);
  Trigger(u"GWMSGFAIL", u"1", u"", 1, 0);
  EXPECT_EQ(Raise(u"GWMSGFAIL"), 0);
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[2], (std::vector<String>{u"MAILPOST.exe", u"NORVA_WT", u"SUBJECT=subject", u"BODY=Text:body",
                                            u"RECIP=" + String(kMakerSupportAddress1),
                                            u"C:\\TARVEX\\LOG\\GATEWAY.GW1"}));
}

TEST_F(Alerts, ExaminingChangesNothing) {
  Trigger(u"X", u"1", u"", 9, 10);
  m_.SetRegString(HKCU, u"Software\\Norva\\MAILPOST", u"AutoDefaultRecipients", u"fallback");
  const AlertState s = ReadAlertState(u"X", 0);
  EXPECT_TRUE(s.machineWide);
  EXPECT_EQ(s.machineTime, 1);
  EXPECT_EQ(s.intervalMinutes, 10);
  EXPECT_EQ(s.norva, 9);
  EXPECT_EQ(s.recipients, u"fallback");
  EXPECT_TRUE(s.usedDefaultRecipients);
  EXPECT_EQ(s.verdict, 0);
  EXPECT_EQ(m_.Count("RegSetValueExW"), 0u);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Alerts, TheExplanationShowsTheDecisionTheFilesAndTheCommandLines) {
  Settings().AppDataDir = u"C:\\TARVEX\\";
  Settings().TraceDir = u"C:\\TARVEX\\LOG\\";
  m_.MakeDirectories(u"C:\\TARVEX\\LOG");
  m_.WriteTextFile(u"C:\\TARVEX\\LOG\\N1.TR1", "x");
  m_.SetLastWriteTime(u"C:\\TARVEX\\LOG\\N1.TR1", m_.GetSystemTimeAsFileTime());
  std::uint32_t* block = reinterpret_cast<std::uint32_t*>(m_.HoldSharedMemory(u"TarvexFGN1", 12));
  block[2] = kEngineSignature1;
  Trigger(u"EVENTLOG", u"1", u"ops", 1);
  m_.SetRegString(HKCU, kTriggersKey, u"EVENTLOG", ToString(static_cast<std::int64_t>(m_.GetSystemTimeAsFileTime() - kMinute)));
  const String text = ExplainAlert(u"EVENTLOG", 0, u"N1", u"<subject>", u"<body>");
  for (const char16_t* expected :
       {u"alert: on", u"interval: 5 minutes", u"time left: 4 min 0 s", u"now: would not go out (result -2",
        u"TriggerNorva: 1 (copy to support@velmora.example)", u"recipients configured: ops",
        u"recipients after the fallback: ops (the configured ones)",
        u"trace kinds: 3 (1 engine live trace, 2 engine and QTEXTERN trace)",
        u"  examined: C:\\TARVEX\\LOG\\N1.TR1 (written today)", u"  examined: C:\\TARVEX\\LOG\\N1.FT1 (not today)",
        u"  would attach: C:\\TARVEX\\LOG\\N1.TR1",
        u"command line 1: \"MAILPOST.exe\" AUTO \"SUBJECT=<subject>\" \"BODY=Text:<body>\" \"RECIP=ops\"",
        u"command line 2: \"MAILPOST.exe\" NORVA_WT \"SUBJECT=<subject>\" \"BODY=Text:<body>\" "
        u"\"RECIP=support@velmora.example\" \"C:\\TARVEX\\LOG\\N1.TR1\"",
        u"working folder: C:\\TARVEX\\; limit 15 seconds, hidden window"})
    EXPECT_NE(text.find(expected), String::npos) << ToUtf8(expected) << "\n" << ToUtf8(text);
  // Nothing changed: no registry write, no flush request, nothing started.
  EXPECT_EQ(m_.Count("RegSetValueExW"), 0u);
  EXPECT_EQ(block[0], 0u);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Alerts, TheTimeLeftDoesNotOverflowForTimesNearTheInt64Limits) {
  struct Case {
    const char* what;
    const char16_t* userTime;     // nullptr: none
    const char16_t* machineTime;
    std::int32_t interval;
    const char16_t* timeLeft;
    const char16_t* now;
  } cases[] = {
      {"per-user time at the int64 limit", u"9223372036854775807", u"1", 5,
       // (2^63 - 1 - now) ticks plus 5 minutes, rounded up to seconds
       u"time left: 15149790413 min 6 s", u"now: would not go out (result -2"},
      {"machine-wide time at the int64 limit, interval at its limit", nullptr, u"9223372036854775807", INT32_MAX,
       u"time left: ", u"now: would not go out (result -2"},
      // A negative per-user time is ignored, so the machine-wide one decides.
      {"a machine-wide time near the negative limit", u"-1", u"-9223372036854775807", 5, u"time left: none",
       u"now: would go out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine m;
    ScopedPlatform use(m);
    m.SetRegString(HKLM, kTriggersKey, u"X", c.machineTime);
    m.SetRegDword(HKLM, kTriggerIntervalsKey, u"X", static_cast<std::uint32_t>(c.interval));
    if (c.userTime) m.SetRegString(HKCU, kTriggersKey, u"X", c.userTime);
    const String text = ExplainAlert(u"X", 0, u"", u"<subject>", u"<body>");
    EXPECT_NE(text.find(c.timeLeft), String::npos) << ToUtf8(text);
    EXPECT_NE(text.find(c.now), String::npos) << ToUtf8(text);
    // Whatever is left is shown as a positive span, never as a wrapped one.
    EXPECT_EQ(text.find(u"time left: -"), String::npos) << ToUtf8(text);
    if (String(c.timeLeft) == u"time left: ") {
      EXPECT_EQ(text.find(u"time left: none"), String::npos) << ToUtf8(text);
    }
  }
}

TEST(AlertResultMeaning, TellsTheAlertsOwnCodesFromTheSenders) {
  AlertState off;
  off.verdict = kAlertOff;
  AlertState goes;
  EXPECT_EQ(AlertResultMeaning(-1, off, true), u"the alert of this category is off");
  EXPECT_EQ(AlertResultMeaning(-1, goes, true), u"the sender program could not be started");
  EXPECT_EQ(AlertResultMeaning(-3, goes, false), u"not sent: there is nobody to send to");
  EXPECT_EQ(AlertResultMeaning(-3, goes, true), u"handed to the sender, which ended with exit code -3");
  EXPECT_EQ(AlertResultMeaning(-120, goes, true), u"the sender did not end within 15 seconds and was terminated");
  EXPECT_EQ(AlertResultMeaning(0, goes, true), u"handed to the sender, which ended with exit code 0");
}

// ---------------------------------------------------------------- WriteEvent

TEST_F(Alerts, ErrorAndWarningEntriesRaiseTheirAlerts) {
  Trigger(u"EVENTLOG", u"1", u"ops", 0, 0);
  Trigger(u"EVENTWARN", u"1", u"ops", 0, 0);
  struct Case {
    std::int16_t kind;
    const char16_t* source;
    const char16_t* subject;  // nullptr: no alert
  } cases[] = {
      {1, u"QV9REG", u"Event log error message written from QV9REG"},
      {3, u"QVMSG", u"Event log error message written from QVMSG"},
      {2, u"QVGATEWAY", u"Event log warning message written from QVGATEWAY"},
      {4, u"QV9REG", nullptr},
      {0, u"QV9REG", nullptr},
      {1, u"LINKPROBE", nullptr},
      {2, u"linkprobe", nullptr},
      {1, u"LinkProbe", nullptr},
      // Only a to z are compared without case: a dotless i makes another source.
      {2, u"L\u0131NKPROBE", u"Event log warning message written from L\u0131NKPROBE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.source) + " kind " + std::to_string(c.kind));
    const std::size_t before = Sent().size();
    WriteEvent(u"QV9REG the \"text\"", c.kind, -943, c.source);
    if (!c.subject) {
      EXPECT_EQ(Sent().size(), before);
      continue;
    }
    ASSERT_EQ(Sent().size(), before + 1);
    EXPECT_EQ(Sent().back(), (std::vector<String>{u"MAILPOST.exe", u"AUTO", u"SUBJECT=" + String(c.subject),
                                                  u"BODY=Text:QV9REG the \"text\"", u"RECIP=ops"}));
  }
  EXPECT_TRUE(UserTime(u"EVENTLOG"));
  EXPECT_TRUE(UserTime(u"EVENTWARN"));
}

TEST_F(Alerts, AnEntryThatCouldNotBeWrittenStillRaisesItsAlert) {
  Trigger(u"EVENTLOG", u"1");
  m_.InjectFailure("RegisterEventSourceW", 0, kErrAccessDenied);
  WriteEvent(u"lost entry", 1, -1, u"QV9REG");
  EXPECT_TRUE(m_.Events().empty());
  EXPECT_EQ(Sent().size(), 1u);
}

// ---------------------------------------------------------------- re-entrancy
// The library's QVGETCFG as seen from an alert: it fails on a broken
// record and, with diagnostics on, writes an error entry.
int QVAPI FailingGetCfg(QVCHAR*, QVCHAR*, QVCHAR*, QVCHAR*, QVCHAR*, QVCHAR*, unsigned char*, unsigned char*,
                        QVCHAR*, unsigned char, void*) {
  WriteEvent(u"QV9REG the connection record is missing", kEventKindError, -943, u"QV9REG");
  return -943;
}
int QVAPI RegVer(int) { return 3; }

TEST_F(Alerts, AnAlertRaisedWhileRaisingOneIsNeverSent) {
  // TriggerNorva on, interval 0, settings not loaded: collecting the trace
  // files loads them, which fails and writes an error entry, which raises
  // EVENTLOG again.
  Trigger(u"EVENTLOG", u"1", u"ops", 1, 0);
  m_.RegisterLibrary(u"QV9REG.DLL", {{"QVGETCFG", reinterpret_cast<void*>(&FailingGetCfg)},
                                     {"QVREGVER", reinterpret_cast<void*>(&RegVer)}});
  WriteEvent(u"QV9REG first failure", kEventKindError, -943, u"QV9REG");
  EXPECT_EQ(m_.Events().size(), 2u);  // the entry and the one written during the alert
  ASSERT_EQ(Sent().size(), 1u);       // only the first alert went out
  EXPECT_EQ(Sent()[0][3], u"BODY=Text:QV9REG first failure");
  EXPECT_FALSE(RaisingAlertOnThisThread());

  // The guard ends with the alert: the next one goes out (and again sends once).
  EXPECT_EQ(Raise(u"EVENTLOG"), 0);
  EXPECT_EQ(Sent().size(), 2u);
}

// ---------------------------------------------------------------- --explain changes nothing

// The operations that only read. Anything else the machine counts (a
// registry or file write, a folder created, an event reported, a process
// started, a shared block created, a box shown, the process ended) is an
// effect.
const std::set<std::string> kReadOnlyOperations = {
    "GetFileAttributesW", "CreateFileW", "ReadFile", "SetFilePointerEx", "GetFileSizeEx", "GetFileTime",
    "GetTempFileNameW", "GetTempPathW", "GetFullPathNameW", "FindFirstFileW", "GetDriveTypeW",
    "GetVolumeInformationW", "CloseHandle", "QueryDosDeviceW", "WNetGetUniversalNameW", "NetShareGetInfo",
    "NetShareEnum", "RegOpenKeyExW", "RegQueryValueExW", "RegCloseKey", "GetEnvironmentVariableW",
    "GetEnvironmentStringsW", "SHGetFolderPathW", "SHGetKnownFolderPath", "GetFileSecurityW", "LookupAccountSidW",
    "LookupAccountNameW", "GetUserNameW", "OpenProcessToken", "CheckTokenMembership", "GetComputerNameW",
    "GetComputerNameExW", "GetVersionExW", "VerifyVersionInfoW", "GetSystemWow64DirectoryW",
    "MultiByteToWideChar", "WideCharToMultiByte", "FormatMessageW", "GetCurrentProcessId",
    "CreateToolhelp32Snapshot", "GetModuleHandleExW", "CurrentModuleIsLibrary", "GetModuleFileNameW",
    "LoadLibraryW", "GetProcAddress", "FreeLibrary", "LoadStringW", "SetErrorMode", "GetLocalTime",
    "GetSystemTimeAsFileTime", "FileTimeToLocalFileTime",
    // The switch itself: the process's own environment, put back afterwards.
    "SetEnvironmentVariableW"};

std::vector<std::string> Effects(const MemoryMachine& m) {
  std::vector<std::string> effects;
  for (const auto& [op, count] : m.Counts())
    if (count != 0 && !kReadOnlyOperations.count(op)) effects.push_back(op + " x" + std::to_string(count));
  if (m.TempFilesCreated() != 0) effects.push_back("a temporary file created");
  return effects;
}

// Every file and folder under the roots, with its contents.
std::map<String, std::string> Tree(MemoryMachine& m, const std::vector<String>& roots) {
  std::map<String, std::string> tree;
  std::vector<String> pending(roots);
  while (!pending.empty()) {
    const String path = pending.back();
    pending.pop_back();
    if (m.IsDirectory(path)) {
      tree[path] = "<folder>";
      for (const String& name : m.ListFolder(path)) pending.push_back(WithTrailingBackslash(path) + name);
    } else if (const auto text = m.ReadTextFile(path)) {
      tree[path] = *text;
    }
  }
  return tree;
}

// Machines on which reading the settings as a suite program does has
// effects: QV9REG's diagnostics (switch 4, or 6 for the Trying and Using
// entries too), the EVENTLOG alert on with the maker's copy, so that an
// error entry would start MAILPOST, record the per-user time, collect trace
// files and ask the engine to flush; and a reader that would create its
// temporary and trace folders and remove a CFG1.TMP.
class ExplainWithoutEffect : public ::testing::TestWithParam<int> {};

struct ExplainCase {
  const char* what;
  int diagnostics;
  bool connected;            // a connection record naming \\SRV\NORVA
  const char* pointerFile;   // QTCFG.INI of the share
  const char16_t* settingsLine;
};

const ExplainCase kExplainCases[] = {
    {"broken record (no NORVACONNECT.INI)", 4, false,
     "[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\nConfigurationFile=TARVEX.CFG\r\n",
     u"settings: not read (-943): There is no valid file NORVA\\NORVACONNECT.INI"},
    {"QTCFG.INI names another share (-948)", 4, true,
     "[QTCONFIG]\r\nExpectedUNCpath=\\\\OTHER\\NORVA\r\nConfigurationFile=TARVEX.CFG\r\n",
     u"settings: not read (-948): Mismatch on the pathname"},
    {"a good load with the Trying and Using entries", 6, true,
     "[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\nConfigurationFile=TARVEX.CFG\r\n",
     u"settings: read from \\\\SRV\\NORVA\\TARVEX\\TARVEX.CFG\n"},
};

void StageExplainMachine(MemoryMachine& m, const ExplainCase& c) {
  testing_connect::InstallLocationLibrary(m);
  testing_connect::StageSuiteShare(m);
  m.WriteTextFile(u"\\\\SRV\\NORVA\\TARVEX\\QTCFG.INI", c.pointerFile);
  if (c.connected)
    m.WriteTextFile(u"C:\\ProgramData\\Norva\\NorvaConnect.INI", "[NorvaAppdataShare]\r\nUNCname=\\\\SRV\\NORVA\r\n");
  m.SetRegDword(HKLM, u"Software\\Norva\\QTTRACE", u"QV9REG", static_cast<std::uint32_t>(c.diagnostics));
  m.SetRegString(HKLM, kTriggersKey, u"EVENTLOG", u"1");
  m.SetRegString(HKLM, kTriggerRecipientsKey, u"EVENTLOG", u"ops");
  m.SetRegDword(HKLM, kTriggerNorvaKey, u"EVENTLOG", 1);
  m.SetRegDword(HKLM, kTriggerIntervalsKey, u"EVENTLOG", 0);
  m.SetProgramBehaviour(u"MAILPOST.exe", {0, 0, 0, false});
  m.SetRegString(HKCU, u"Software\\Norva\\Engine", u"Nodename", u"N1");
  std::uint32_t* block = reinterpret_cast<std::uint32_t*>(m.HoldSharedMemory(u"TarvexFGN1", 12));
  block[2] = kEngineSignature1;
  // A live trace of today where an alert would look for it.
  m.WriteTextFile(u"\\\\SRV\\NORVA\\TARVEX\\N1.TR1", "x");
  m.SetLastWriteTime(u"\\\\SRV\\NORVA\\TARVEX\\N1.TR1", m.GetSystemTimeAsFileTime());
  // The reader's temporary folder holds a CFG1.TMP; its trace folder (QTTRC)
  // does not exist yet.
  m.WriteTextFile(u"C:\\FAXTEMP\\CFG1.TMP", "someone's file");
  m.SetEnvironmentVariable(u"QTTRC", String(u"C:\\QVTRACE\\NEW"));
}

const std::vector<String> kWatchedRoots = {u"C:\\", u"\\\\SRV\\NORVA"};

TEST_P(ExplainWithoutEffect, ReadsTheSettingsAndChangesNothingAnywhere) {
  const ExplainCase& c = kExplainCases[GetParam()];
  SCOPED_TRACE(c.what);
  MemoryMachine m;
  ScopedPlatform use(m);
  StageExplainMachine(m, c);
  const auto before = Tree(m, kWatchedRoots);
  m.ResetCounts();

  const String text = ExplainAlertWithoutEffect(u"EVENTLOG", 0, u"");

  EXPECT_EQ(text.find(c.settingsLine), 0u) << ToUtf8(text);
  // Not caused by the explanation itself: the alert would go out now.
  EXPECT_NE(text.find(u"now: would go out"), String::npos) << ToUtf8(text);
  EXPECT_EQ(Effects(m), std::vector<std::string>{});
  EXPECT_EQ(m.Count("SetEnvironmentVariableW"), m.Count("SetEnvironmentVariableW", kNoEffectVariable));
  // One read, also when it fails: the trace files are looked for in the
  // trace folder as the settings hold it, without reading them again.
  EXPECT_EQ(m.Count("LoadLibraryW"), 1u);
  EXPECT_TRUE(Tree(m, kWatchedRoots) == before) << "a file or folder was created, changed or removed";
  EXPECT_TRUE(m.Events().empty());
  EXPECT_TRUE(m.StartedProcesses().empty());
  EXPECT_TRUE(m.MessageBoxes().empty());
  EXPECT_FALSE(m.GetRegString(HKCU, kTriggersKey, u"EVENTLOG"));
  EXPECT_FALSE(m.ExitCode());
  EXPECT_EQ(reinterpret_cast<std::uint32_t*>(m.HoldSharedMemory(u"TarvexFGN1", 12))[0], 0u);
  // The switch is off again, and the library's diagnostics work as before.
  EXPECT_FALSE(NoEffectSwitchOn());
  String variable;
  EXPECT_FALSE(m.GetEnvironmentVariable(String(kNoEffectVariable), variable));
}

TEST_P(ExplainWithoutEffect, TheSameReadWithoutTheSwitchHasEffects) {
  // What the check above would have caught: a suite program's quiet read on
  // the same machine.
  const ExplainCase& c = kExplainCases[GetParam()];
  SCOPED_TRACE(c.what);
  MemoryMachine m;
  ScopedPlatform use(m);
  StageExplainMachine(m, c);
  m.ResetCounts();
  LoadSuiteSettings(false, false, true);
  EXPECT_NE(Effects(m), std::vector<std::string>{});
  EXPECT_FALSE(m.Events().empty());
  if (c.connected && c.diagnostics == 6) {
    EXPECT_TRUE(m.IsDirectory(u"C:\\QVTRACE\\NEW"));
    EXPECT_FALSE(m.Exists(u"C:\\FAXTEMP\\CFG1.TMP"));
  } else {
    EXPECT_FALSE(m.StartedProcesses().empty());  // the EVENTLOG alert went out
    EXPECT_TRUE(m.GetRegString(HKCU, kTriggersKey, u"EVENTLOG"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainWithoutEffect, ::testing::Range(0, static_cast<int>(std::size(kExplainCases))));

TEST(NoEffectSwitch, IsOnOnlyWithThisProcesssOwnId) {
  MemoryMachine m;
  ScopedPlatform use(m);
  m.SetCurrentProcess(4242);
  struct Case {
    const char16_t* value;  // nullptr: not set
    bool on;
  } cases[] = {{nullptr, false}, {u"4242", true}, {u" 4242 ", true}, {u"4243", false}, {u"1", false},
               {u"", false},     {u"yes", false}, {u"0", false},      {u"-4242", false}};
  for (const Case& c : cases) {
    m.SetEnvironmentVariable(String(kNoEffectVariable),
                             c.value ? std::optional<String>(String(c.value)) : std::nullopt);
    EXPECT_EQ(NoEffectSwitchOn(), c.on) << (c.value ? ToUtf8(c.value) : "unset");
  }
  // The scope puts an earlier value back as it was.
  m.SetEnvironmentVariable(String(kNoEffectVariable), String(u"17"));
  {
    const NoEffectScope scope;
    EXPECT_TRUE(NoEffectSwitchOn());
  }
  String value;
  ASSERT_TRUE(m.GetEnvironmentVariable(String(kNoEffectVariable), value));
  EXPECT_EQ(value, u"17");
}

}  // namespace
