// LoadSuiteSettings: binding QV9REG, the location outputs, failure codes and
// their dialog, the reload rules.
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "settings/suite_settings.h"
#include "settings_fixture.h"

namespace qv::testing_settings {
namespace {

using platform::MemoryMachine;
using platform::RootKey;

const String kCfgPath = u"\\\\SRV\\NORVA\\TARVEX\\TARVEX.CFG";

// Checks one good load from end to end. Each folder the fake library reports comes back with one
// trailing backslash, the derived NETBIN and share-root folders are stored, the error state is
// zero, and the file's write time is recorded for the later change tests.
TEST_F(SettingsTest, GoodLoadStoresTheLocationWithTrailingDelimiters) {
  fake_.tarvex = u"\\\\SRV\\NORVA\\TARVEX";  // without delimiter: the reader adds it
  fake_.server = u"D:\\NORVA";
  // The fake's server-match result is copied through unchanged, so ServerDirIsExpected below reads
  // 1.
  fake_.serverMatch = 1;
  ASSERT_EQ(LoadConfig(Lines({"$country_prefix 44"})), 0);

  EXPECT_EQ(S().AppDataDir, u"\\\\SRV\\NORVA\\TARVEX\\");
  // On a good load the folder as loaded and the folder in use are the same string.
  EXPECT_EQ(S().AppDataDirAsLoaded, S().AppDataDir);
  EXPECT_EQ(S().ServerDir, u"D:\\NORVA\\");
  EXPECT_EQ(S().ConfigFile, kCfgPath);
  EXPECT_EQ(S().SuiteIniFile, fake_.suiteIni);
  EXPECT_EQ(S().NetBinDir, u"\\\\SRV\\NORVA\\NETBIN\\");
  EXPECT_EQ(S().ShareRoot, u"\\\\SRV\\NORVA\\");
  EXPECT_EQ(S().ServerDirIsExpected, 1);
  EXPECT_EQ(S().LibraryFlag, 0);
  EXPECT_EQ(S().CountryPrefix, u"44");
  EXPECT_EQ(S().LastLoadError, 0);
  EXPECT_EQ(GetLastLoadError(), 0);
  EXPECT_EQ(S().ProgramDir, u"C:\\Program Files (x86)\\NORVA\\");
  // The stored time is the file's last write time as the machine reports it. The no-force reload
  // tests below compare against this value.
  EXPECT_EQ(S().ConfigFileTime, *m_.LastWriteTime(kCfgPath));

  // The library was asked once, quietly, with the reader's version, and
  // unloaded again.
  EXPECT_EQ(fake_.getCfgCalls, 1);
  // The reader hands the library interface version 3. The mismatch cases below expect "expected 3"
  // in their message.
  EXPECT_EQ(fake_.versionArgument, 3);
  // A quiet load asks the library not to show a dialog of its own. In the dialog-mode test below,
  // the same field reads 0.
  EXPECT_EQ(fake_.noDialog, 1);
  EXPECT_NE(fake_.module, nullptr);
  // A reference count of zero after the load shows the library was freed again, so a finished load
  // keeps no library loaded.
  EXPECT_EQ(m_.LibraryRefCount(u"QV9REG.DLL"), 0u);
  EXPECT_EQ(m_.ErrorMode(), 0x8001u);
}

// Empty buffers from the library still gain the delimiter, so each becomes a lone backslash. An
// empty server report is treated differently: it is left as it was, not turned into a delimiter.
TEST_F(SettingsTest, EmptyLocationBuffersBecomeSingleDelimiters) {
  fake_.netBin.clear();
  fake_.shareRoot.clear();
  ASSERT_EQ(LoadConfig(""), 0);
  EXPECT_EQ(S().NetBinDir, u"\\");
  EXPECT_EQ(S().ShareRoot, u"\\");
  EXPECT_EQ(S().ServerDir, u"");  // an empty report leaves it unchanged
}

// The first load passes the library an empty INI path. Once the record holds SuiteIniFile, the
// next load hands that same path back to the library on entry.
TEST_F(SettingsTest, KnownSuiteIniPathIsHandedBackToTheLibrary) {
  ASSERT_EQ(LoadConfig(""), 0);
  EXPECT_EQ(fake_.iniOnEntry, u"");
  ASSERT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(fake_.iniOnEntry, fake_.suiteIni);
}

// One row per way the load can fail. A row says whether the library is registered, which exports
// it has, the version and result it returns, and whether it names a config file. It also gives the
// code and message the load must end with.
struct FailureCase {
  const char* name;
  bool registered, withGetCfg, withRegVer;
  std::int32_t version, libraryResult;
  String libraryMessage;
  bool noConfigFile;
  std::int32_t code;
  String message;
};

// Each case runs on its own machine with a reset record, in quiet mode. So it must return its code
// with no message box and no process exit, release the library, and leave the request folder and
// macro table unset.
TEST_F(SettingsTest, EveryFailureCodeWithItsMessage) {
  // The missing-library message is program string 20192, and both not-found cases return its
  // negation, -20192.
  const String notFound = *resources::ConnectText(20192);
  const FailureCase cases[] = {
      {"no library", false, true, true, 3, 0, u"", false, -20192, notFound},
      {"no QVGETCFG", true, false, true, 3, 0, u"", false, -20192, notFound},
      {"version 4", true, true, true, 4, 0, u"", false, -20196,
       u"QV9REG.DLL interface version mismatch: expected 3, found 4"},
      {"no QVREGVER", true, true, false, 3, 0, u"", false, -20196,
       u"QV9REG.DLL interface version mismatch: expected 3, found 0"},
      {"QVGETCFG failure", true, true, true, 3, -948, u"Mismatch <B>x</B>", false, -948, u"Mismatch <B>x</B>"},
      {"no config file name", true, true, true, 3, 0, u"", true, -20193,
       u"Internal error: failed to find configuration filename."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh MemoryMachine per case, made current by ScopedPlatform for the loop body, keeps one
    // case's registrations and injected failures away from the next.
    MemoryMachine m;
    platform::ScopedPlatform use(m);
    std::map<std::uint32_t, String> strings;
    // Filling the program strings from the connect table lets the load find the same texts the
    // cases expect as messages.
    for (const auto& e : resources::ConnectTable()) strings[e.id] = String(e.text);
    m.SetProgramStrings(strings);
    // Each case must start from a record that has never loaded, so no earlier success changes
    // which path the load takes.
    ResetSuiteSettingsForTests();
    FakeLocation fake;
    fake.version = c.version;
    fake.result = c.libraryResult;
    fake.message = c.libraryMessage;
    if (c.noConfigFile) fake.configFile.clear();
    // Points the fake exports at this case's values. The end of the iteration points them back at
    // the fixture's fake_, which later tests rely on.
    g_fake = &fake;
    // An unregistered library cannot be loaded at all. A registered one missing an export gives
    // the missing-QVGETCFG case or the missing-QVREGVER case, and the latter is reported as
    // version 0.
    if (c.registered) {
      std::map<std::string, void*> exports;
      if (c.withGetCfg) exports["QVGETCFG"] = reinterpret_cast<void*>(&FakeQvGetCfg);
      if (c.withRegVer) exports["QVREGVER"] = reinterpret_cast<void*>(&FakeQvRegVer);
      m.RegisterLibrary(u"QV9REG.DLL", exports);
    }

    // The same code must come back three ways: as the return value, in LastLoadError, and from
    // GetLastLoadError.
    EXPECT_EQ(LoadSuiteSettings(true, true, true), c.code);
    EXPECT_EQ(S().LastLoadError, c.code);
    EXPECT_EQ(GetLastLoadError(), c.code);
    EXPECT_EQ(S().LastLoadMessage, c.message);
    EXPECT_EQ(m.LibraryRefCount(u"QV9REG.DLL"), 0u);
    EXPECT_TRUE(m.MessageBoxes().empty());
    EXPECT_FALSE(m.ExitCode().has_value());
    // A failed load fills no derived folders.
    EXPECT_EQ(S().RequestDir, u"");
    EXPECT_FALSE(S().MacroTableBuilt);
    g_fake = &fake_;
  }
}

// In dialog mode a failure shows one OK box and ends the process with code 1. The notice's seconds
// come from string 20195: "7" gives 7, and "soon", not a number, falls back to 20.
TEST_F(SettingsTest, DialogPathShowsTheMessageAndEndsTheProcess) {
  struct Case {
    const char* seconds;  // message 20195
    int expected;
  };
  for (const Case& c : {Case{"20", 20}, Case{"7", 7}, Case{"soon", 20}}) {
    SCOPED_TRACE(c.seconds);
    MemoryMachine m;
    platform::ScopedPlatform use(m);
    std::map<std::uint32_t, String> strings;
    for (const auto& e : resources::ConnectTable()) strings[e.id] = String(e.text);
    // Replaces string 20195 for this case only. The rest of the table stays as the connect table
    // gives it.
    strings[20195] = U(c.seconds);
    m.SetProgramStrings(strings);
    ResetSuiteSettingsForTests();

    // The machine turns the end of the process into a ProcessExit exception. Reaching the next
    // line therefore means the load returned instead of ending.
    try {
      LoadSuiteSettings(true, true, false);
      ADD_FAILURE() << "the load returned";
    } catch (const platform::ProcessExit& e) {
      EXPECT_EQ(e.exitCode, 1u);
    }
    // Terminated, not exited: no library's shutdown code runs under the lock.
    EXPECT_EQ(m.Count("TerminateProcess"), 1u);
    EXPECT_EQ(m.Count("ExitProcess"), 0u);
    const String notice = Format(u"(This dialog will close after %d seconds; or when you click OK)", c.expected);
    EXPECT_EQ(S().ErrorDialogSeconds, c.expected);
    EXPECT_EQ(S().ErrorDialogNotice, notice);
    const auto boxes = m.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Velmora Configuration Error");
    // The box text is the failure message, then two carriage returns, then the notice.
    EXPECT_EQ(boxes[0].text, *resources::ConnectText(20192) + u"\r\r" + notice);
    EXPECT_EQ(boxes[0].style, platform::kMbOk);
    // Waits up to 500 rounds of 10 ms while Tsimplethread::Running() is above zero, before the
    // next case builds its own machine.
    for (int i = 0; i < 500 && Tsimplethread::Running() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The lock was released on the way out: another thread can read.
  auto reader = std::async(std::launch::async, [] { return GetLastLoadError(); });
  // GetLastLoadError on a new thread must finish within ten seconds. This only happens if the
  // ended load released the lock.
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), -20192);
}

TEST_F(SettingsTest, LibraryFailureInDialogModeIsLeftToTheLibrary) {
  // The library shows its own dialog when it is not asked to be quiet; a
  // failure it nevertheless returns still ends the process here.
  RegisterLocator();
  fake_.result = -943;
  fake_.message = u"There is no valid file";
  EXPECT_THROW(LoadSuiteSettings(true, true, false), platform::ProcessExit);
  // Here the library was not asked to be quiet, so its own dialog is left to it.
  EXPECT_EQ(fake_.noDialog, 0);
  EXPECT_EQ(m_.ExitCode(), 1u);
  // This path also ends the process by termination rather than ExitProcess.
  EXPECT_EQ(m_.Count("ExitProcess"), 0u);
}

TEST_F(SettingsTest, PlainNameFirstThenProgramFolderThenPreviousLibrary) {
  // Only the program folder has it: the plain-name attempt fails first.
  RegisterLocator();
  WriteConfig("");
  // The plain-name load of QV9REG.DLL fails once with module-not-found. The reader must then try
  // the program-folder path, and each name is tried exactly once.
  m_.InjectFailure("LoadLibraryW", 1, platform::kErrModNotFound, u"QV9REG.DLL");
  EXPECT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(m_.Count("LoadLibraryW", u"QV9REG.DLL"), 1u);
  EXPECT_EQ(m_.Count("LoadLibraryW", u"C:\\Program Files (x86)\\NORVA\\QV9REG.DLL"), 1u);
}

// Only QV8REG.DLL is registered. Without AllowPreviousLibrary the reader never tries that name and
// reports not found. With the flag set, the load succeeds through it and frees it afterwards.
TEST_F(SettingsTest, PreviousLibraryOnlyWhenAllowed) {
  RegisterLocator(true, true, u"QV8REG.DLL");
  WriteConfig("");
  EXPECT_EQ(LoadSuiteSettings(true, true, true), -20192);
  EXPECT_EQ(m_.Count("LoadLibraryW", u"QV8REG.DLL"), 0u);

  S().AllowPreviousLibrary = true;
  EXPECT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(m_.LibraryRefCount(u"QV8REG.DLL"), 0u);
  EXPECT_EQ(S().ConfigFile, kCfgPath);
}

// With reread false on a loaded record, the call returns 0 at once. No library is loaded, and the
// rewritten country prefix is never read.
TEST_F(SettingsTest, RereadFalseOnALoadedRecordChangesNothing) {
  ASSERT_EQ(LoadConfig(Lines({"$country_prefix 44"})), 0);
  WriteConfig(Lines({"$country_prefix 33"}));
  m_.ResetCounts();
  EXPECT_EQ(LoadSuiteSettings(false, true, true), 0);
  EXPECT_EQ(m_.Count("LoadLibraryW"), 0u);
  EXPECT_EQ(S().CountryPrefix, u"44");
}

// With reread true but force false, an unchanged file is not loaded again: no library load, and
// QVGETCFG has still been called only once.
TEST_F(SettingsTest, UnchangedFileIsNotReloadedWithoutForce) {
  ASSERT_EQ(LoadConfig(Lines({"$country_prefix 44"})), 0);
  m_.ResetCounts();
  EXPECT_EQ(LoadSuiteSettings(true, false, true), 0);
  EXPECT_EQ(m_.Count("LoadLibraryW"), 0u);
  EXPECT_EQ(fake_.getCfgCalls, 1);

  // A new write time reloads.
  WriteConfig(Lines({"$country_prefix 33"}));
  // Moving the write time forward makes the file look changed to the next no-force load.
  m_.SetLastWriteTime(kCfgPath, *m_.LastWriteTime(kCfgPath) + 10000000);
  EXPECT_EQ(LoadSuiteSettings(true, false, true), 0);
  EXPECT_EQ(fake_.getCfgCalls, 2);
  EXPECT_EQ(S().CountryPrefix, u"33");
}

// Whether the file has changed is asked of the file itself, through a handle
// opened with writers refused, as the load took its time: a folder that
// cannot be searched (a user with rights to the file but not to list its
// folder) does not make an unchanged file look changed. A file that cannot
// be opened so counts as changed.
TEST_F(SettingsTest, ChangedTestReadsTheTimeThroughTheFile) {
  // Each case sets up one condition after a good load. A no-force reload must then call QVGETCFG
  // one more time exactly when reloads is true.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool reloads;
  };
  // Holds the handle opened by the writing case. It is closed at the end of that iteration, so
  // every case ends with no open files.
  platform::Handle writer = 0;
  const Case cases[] = {
      {"unchanged", [] {}, false},
      {"unchanged, its folder cannot be searched",
       [&] { m_.InjectFailure("FindFirstFileW", 0, platform::kErrAccessDenied); }, false},
      {"a new write time", [&] { m_.SetLastWriteTime(kCfgPath, *m_.LastWriteTime(kCfgPath) + 10000000); }, true},
      {"open for writing elsewhere",
       [&] {
         // A writer already holding the file makes the reader's open, which refuses writers, fail.
         // The file therefore counts as changed.
         ASSERT_EQ(m_.OpenFile(kCfgPath, platform::kGenericWrite, platform::kShareRead | platform::kShareWrite,
                               platform::Disposition::OpenExisting, writer),
                   0u);
       },
       true},
      {"gone", [&] { ASSERT_TRUE(m_.RemovePath(kCfgPath)); }, true},
      {"its time cannot be read", [&] { m_.InjectFailure("GetFileTime", 0, 5, kCfgPath); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Failures injected by the previous case are cleared before the setup load, so that load
    // always succeeds.
    ResetSuiteSettingsForTests();
    m_.ClearFailures();
    ASSERT_EQ(LoadConfig(Lines({"$country_prefix 44"})), 0);
    const int calls = fake_.getCfgCalls;
    c.arrange();
    // Counts are reset after the setup load, so the checks below see only the reload's calls.
    m_.ResetCounts();
    EXPECT_EQ(LoadSuiteSettings(true, false, true), 0);
    EXPECT_EQ(fake_.getCfgCalls, calls + (c.reloads ? 1 : 0));
    if (!c.reloads) {
      // One open of the file is the whole test: no search of its folder.
      EXPECT_EQ(m_.Count("CreateFileW", kCfgPath), 1u);
      EXPECT_EQ(m_.Count("FindFirstFileW", kCfgPath), 0u);
      EXPECT_EQ(S().CountryPrefix, u"44");
    }
    if (writer) m_.CloseHandle(std::exchange(writer, platform::Handle(0)));
    EXPECT_EQ(m_.OpenFileCount(), 0u);
  }
}

// A record that has never loaded is loaded even when reread and force are both false.
TEST_F(SettingsTest, NotLoadedRecordLoadsWhateverRereadSays) {
  RegisterLocator();
  WriteConfig("");
  EXPECT_EQ(LoadSuiteSettings(false, false, true), 0);
  EXPECT_EQ(fake_.getCfgCalls, 1);
}

// A quiet failure after a good load clears AppDataDir, ConfigFile and RequestDir. ShareRoot,
// NetBinDir, LogDir and RetryParms keep their values from the earlier load.
TEST_F(SettingsTest, QuietFailureAfterAGoodLoadClearsOnlyTheReloadFields) {
  ASSERT_EQ(LoadConfig(Lines({"$log_def \\\\SRV\\LOGS", "$retry_parms * 3,10"})), 0);
  fake_.version = 4;
  EXPECT_EQ(LoadSuiteSettings(true, true, true), -20196);
  EXPECT_EQ(S().AppDataDir, u"");
  EXPECT_EQ(S().ConfigFile, u"");
  EXPECT_EQ(S().RequestDir, u"");
  EXPECT_EQ(S().ShareRoot, u"\\\\SRV\\NORVA\\");
  EXPECT_EQ(S().NetBinDir, u"\\\\SRV\\NORVA\\NETBIN\\");
  EXPECT_EQ(S().LogDir, u"\\\\SRV\\LOGS\\");
  EXPECT_EQ(S().RetryParms, u"3,10");
}

// The second load has only two directives, which shows how each field is treated. Some fields keep
// the earlier value, some are set back to empty, some lists are emptied, and some bit sets gain
// the new bits.
TEST_F(SettingsTest, ReloadKeepsAssignsEmptiesAndAddsTo) {
  ASSERT_EQ(LoadConfig(Lines({
                "$retry_parms * 5",
                "$lock_tries 7 80",
                "$notify_qname * NQ 2",
                "$country_prefix 44",
                "$company_name Acme",
                "$email_node_bindnames N1 [bind1]",
                "$var_def A 1",
                "$qvmsg hello",
                "$convert_types DOC",
                "$email_security dkim",
                "$ad_connect * ldap://x",
                "$request_dir \\\\SRV\\REQ 12",
            })),
            0);
  // The first load must have taken 12, so the 9 after the reload shows the count returning to its
  // default.
  ASSERT_EQ(S().RequestDirCount, 12);
  ASSERT_EQ(LoadConfig(Lines({"$convert_types XLS", "$email_security smimesign"})), 0);
  const SuiteSettings& s = S();
  // kept
  EXPECT_EQ(s.RetryParms, u"5");
  EXPECT_EQ(s.LockTries, 7);
  EXPECT_EQ(s.LockDelay, 80);
  EXPECT_EQ(s.NotifyQueueName, u"NQ");
  EXPECT_EQ(s.NotifyQueueLimit, 7200u);
  // assigned
  EXPECT_EQ(s.CountryPrefix, u"");
  EXPECT_EQ(s.ConfiguredCompanyName, u"");
  // emptied
  EXPECT_TRUE(s.EmailNodeBindNames.Empty());
  EXPECT_TRUE(s.VarDefNames.empty());
  EXPECT_TRUE(s.QvMsgLines.empty());
  EXPECT_TRUE(s.AdConnect.empty());
  // With no $request_dir line, the count goes back to 9 and the folder to CALLBACK under the data
  // folder.
  EXPECT_EQ(s.RequestDirCount, 9);
  EXPECT_EQ(s.RequestDir, u"\\\\SRV\\NORVA\\TARVEX\\CALLBACK\\");
  // added to
  EXPECT_EQ(s.ConvertTypes, (1u << 4) | (1u << 5));
  EXPECT_EQ(s.EmailSecurity, kEmailDkim | kEmailSmimeSign);
  // The AdConnect list was emptied above, yet AdConnectSeen stays true from the first load.
  EXPECT_TRUE(s.AdConnectSeen);
}

// Major version 10, with no forced service and no machine-hive request, reads the current-user
// name. Major version 5, QV_FORCE_SERVICE, or UseMachineHive each pick the local-machine name.
TEST_F(SettingsTest, NodeNameHive) {
  struct Case {
    const char* name;
    std::uint32_t major;
    bool forceService, machineHive;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"interactive on Windows 10", 10, false, false, u"USERNODE"},
      {"interactive on Windows 5", 5, false, false, u"MACHINENODE"},
      {"suite service", 10, true, false, u"MACHINENODE"},
      {"host asks for the machine hive", 10, false, true, u"MACHINENODE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service identity is reset so each case's QV_FORCE_SERVICE value is read again, not
    // carried over.
    ResetServiceIdentityForTests();
    m_.SetRegString(RootKey::CurrentUser, u"Software\\Norva\\Engine", u"Nodename", u"USERNODE");
    m_.SetRegString(RootKey::LocalMachine, u"Software\\Norva\\Engine", u"Nodename", u"MACHINENODE");
    platform::OsVersion v;
    v.major = c.major;
    m_.SetOsVersion(v);
    m_.SetEnvironmentVariable(u"QV_FORCE_SERVICE", c.forceService ? std::optional<String>(u"1") : std::nullopt);
    S().UseMachineHive = c.machineHive;
    ASSERT_EQ(LoadConfig(""), 0);
    EXPECT_EQ(S().NodeName, c.expected);
  }
}

TEST_F(SettingsTest, OwnerOrganisationAndTheSuiteIni) {
  const String nt = u"SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";
  m_.SetRegString(RootKey::LocalMachine, nt, u"RegisteredOwner", u"Owner");
  m_.SetRegString(RootKey::LocalMachine, nt, u"RegisteredOrganization", u"Org");

  // No INI file: the user fields stay as they were.
  ASSERT_EQ(LoadConfig(""), 0);
  EXPECT_EQ(S().RegisteredOwner, u"Owner");
  EXPECT_EQ(S().RegisteredOrganization, u"Org");
  EXPECT_EQ(S().UserName, u"");

  // An INI without [TarvexUser]: the registered names.
  m_.WriteTextFile(fake_.suiteIni, "[Other]\r\nUserName=x\r\n");
  ASSERT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(S().UserName, u"Owner");
  EXPECT_EQ(S().CompanyName, u"Org");
  EXPECT_EQ(S().UserDir, u"\\\\SRV\\NORVA\\TARVEX\\Owner\\");

  m_.WriteTextFile(fake_.suiteIni, "[TarvexUser]\r\nUserName=Ann\r\nCompanyName=Fax Ltd\r\n");
  ASSERT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(S().UserName, u"Ann");
  EXPECT_EQ(S().CompanyName, u"Fax Ltd");
  EXPECT_EQ(S().UserDir, u"\\\\SRV\\NORVA\\TARVEX\\Ann\\");
}

// A configuration file that cannot be opened still gives a successful load with the defaults:
// folders under the data folder and a built macro table. ConfigFile stays empty, so the record
// does not count as loaded, and the next call loads again even with reread false.
TEST_F(SettingsTest, UnopenableConfigurationFileStillGivesTheDefaults) {
  RegisterLocator();
  WriteConfig(Lines({"$request_dir \\\\SRV\\REQ"}));
  m_.InjectFailure("CreateFileW", 0, platform::kErrSharingViolation, kCfgPath);
  EXPECT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(S().LastLoadError, 0);
  EXPECT_EQ(S().ConfigFile, u"");
  EXPECT_EQ(S().RequestDir, u"\\\\SRV\\NORVA\\TARVEX\\CALLBACK\\");
  EXPECT_EQ(S().LogDir, u"\\\\SRV\\NORVA\\TARVEX\\LOG\\");
  EXPECT_EQ(S().TraceDir, u"\\\\SRV\\NORVA\\TARVEX\\");
  EXPECT_TRUE(S().MacroTableBuilt);
  // Entry 17 holds the default request folder, without its trailing backslash.
  EXPECT_EQ(S().MacroTable[17], u"\\\\SRV\\NORVA\\TARVEX\\CALLBACK");
  // Not loaded, so the next call loads again.
  m_.ClearFailures();
  EXPECT_EQ(LoadSuiteSettings(false, false, true), 0);
  EXPECT_EQ(S().ConfigFile, kCfgPath);
  EXPECT_EQ(fake_.getCfgCalls, 2);
}

// A failed read still records the file's name but applies no directives. The file handle is closed
// afterwards.
TEST_F(SettingsTest, ReadFailureCountsAsAFileWithoutDirectives) {
  RegisterLocator();
  WriteConfig(Lines({"$country_prefix 44"}));
  m_.InjectFailure("ReadFile", 0, platform::kErrAccessDenied, kCfgPath);
  EXPECT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(S().ConfigFile, kCfgPath);
  EXPECT_EQ(S().CountryPrefix, u"");
  EXPECT_EQ(m_.OpenFileCount(), 0u);
}

// A file of 64 MiB plus one byte is treated as too large. It is recorded but read as if it held no
// directives.
TEST_F(SettingsTest, AFileTooLargeToHoldCountsAsAFileWithoutDirectives) {
  RegisterLocator();
  std::string text = Lines({"$country_prefix 44"});
  text.resize(64 * 1024 * 1024 + 1, ' ');
  WriteConfig(text);
  EXPECT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(S().ConfigFile, kCfgPath);
  EXPECT_EQ(S().CountryPrefix, u"");
  EXPECT_EQ(m_.OpenFileCount(), 0u);
}

// The reader opens the file while refusing writers. If a writer already has it open, the open
// fails, and the load behaves as in the unopenable case.
TEST_F(SettingsTest, ConfigFileIsReadWhileWritersAreDenied) {
  RegisterLocator();
  WriteConfig("");
  // Another program has the file open for writing: the reader cannot open it.
  platform::Handle writer = 0;
  ASSERT_EQ(m_.OpenFile(kCfgPath, platform::kGenericWrite, platform::kShareRead | platform::kShareWrite,
                        platform::Disposition::OpenExisting, writer),
            0u);
  EXPECT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_EQ(S().ConfigFile, u"");
  m_.CloseHandle(writer);
}

// Drive N: is mapped to a network share, so a data folder on N: leaves drive mapping off. A UNC
// data folder turns it on, and a later N: folder does not turn it off.
TEST_F(SettingsTest, DriveMappingSwitchFollowsTheAreasDrive) {
  // A network drive: no mapping.
  m_.MapDrive(u'N', u"\\\\SRV\\NORVA");
  fake_.tarvex = u"N:\\TARVEX\\";
  fake_.configFile = u"N:\\TARVEX\\TARVEX.CFG";
  ASSERT_EQ(LoadConfig(""), 0);
  EXPECT_FALSE(S().DriveMapEnabled);

  // A UNC path turns it on, and it stays on.
  fake_.tarvex = u"\\\\SRV\\NORVA\\TARVEX\\";
  ASSERT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_TRUE(S().DriveMapEnabled);
  fake_.tarvex = u"N:\\TARVEX\\";
  ASSERT_EQ(LoadSuiteSettings(true, true, true), 0);
  EXPECT_TRUE(S().DriveMapEnabled);
}

// The accessors read under the shared lock. While this thread holds the lock exclusively, a reader
// does not finish within 50 ms, and it finishes once the lock is released.
TEST_F(SettingsTest, AccessorsReadWhileAnotherThreadWaits) {
  ASSERT_EQ(LoadConfig(Lines({"$request_dir \\\\SRV\\REQ 4"})), 0);
  EXPECT_EQ(GetAppDataDir(), u"\\\\SRV\\NORVA\\TARVEX\\");
  EXPECT_EQ(GetRequestDirCount(), 4);
  EXPECT_EQ(GetTraceDir(), u"\\\\SRV\\NORVA\\TARVEX\\");
  // While one thread holds the lock exclusively, a reader on another waits.
  std::unique_lock hold(SettingsLock());
  auto reader = std::async(std::launch::async, [] { return GetRequestDirCount(); });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  hold.unlock();
  EXPECT_EQ(reader.get(), 4);
}

// Readers on other threads while one thread reloads again and again: every
// reader, holding the lock shared, sees one whole record, never the fields
// of one file mixed with those of the other.
TEST_F(SettingsTest, ReadersDuringReloadsSeeOneWholeRecord) {
  // The two files differ in both count and folder, so a record mixing their fields cannot equal
  // either one.
  const std::string first = Lines({"$request_dir \\\\SRV\\REQ 4"});
  const std::string second = Lines({"$request_dir \\\\SRV\\OTHER 7"});
  // The record each file gives, read once without other threads.
  using Record = std::pair<std::int32_t, String>;
  ASSERT_EQ(LoadConfig(second), 0);
  // No other thread runs yet, so the record can be read here without the lock.
  const Record other{Settings().RequestDirCount, Settings().RequestDir};
  ASSERT_EQ(LoadConfig(first), 0);
  const Record one{Settings().RequestDirCount, Settings().RequestDir};
  ASSERT_NE(one, other);
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        {
          std::shared_lock lock(SettingsLock());
          const Record seen{Settings().RequestDirCount, Settings().RequestDir};
          if (seen != one && seen != other) ++mixed;
          ++reads;
        }
        // Let the reloading thread get the lock (readers would starve it).
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  int failures = 0;
  for (int i = 0; i < 20; ++i) {
    WriteConfig(i % 2 ? first : second);
    // Twenty forced reloads alternate the two files: even rounds write the second file, odd rounds
    // the first.
    failures += LoadSuiteSettings(true, true, true) != 0 ? 1 : 0;
  }
  while (reads < 100) std::this_thread::yield();
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace qv::testing_settings
