// QV9REG's exports on the in-memory machine: a file server SRV with the
// NORVA share, this machine's connection file, and the library loaded as a
// suite program loads it (its string table behind the handle passed in).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "locator/locator.h"
#include "platform/ini.h"
#include "platform/memory/memory_machine.h"
#include "platform/timed_message.h"
#include "resources/string_tables.h"
#include "settings/no_effect.h"

using namespace qv;
using namespace qv::platform;
using namespace qv::locator;

namespace {

// Value of every guard character behind a buffer's documented size. An export that writes past
// that size changes one of them, and GuardIntact then fails.
constexpr char16_t kGuard = 0xBEEF;
// Fill for the unused part of a buffer. A result left without its terminator then reads as
// "<unterminated>" instead of running on into the guard.
constexpr char16_t kFill = u'#';
constexpr std::size_t kGuardChars = 64;

// The connection file the library falls back to when NorvaConnectIniPath is unset or does not name
// a file called norvaconnect.ini. The fixture writes it with UNCname \\SRV\NORVA.
const String kConnectionFile = u"C:\\ProgramData\\Norva\\NorvaConnect.INI";
// The folders as the exports hand them out, each with a trailing backslash. kTarvex and kNetBin
// are the default folders under the share root, which QVLINK.INI can move elsewhere.
const String kRoot = u"\\\\SRV\\NORVA\\";
const String kTarvex = u"\\\\SRV\\NORVA\\TARVEX\\";
const String kNetBin = u"\\\\SRV\\NORVA\\NETBIN\\";
const String kConfigFile = u"\\\\SRV\\NORVA\\TARVEX\\TARVEX.CFG";
// The per-user and the all-users suite INI. QVGETINI prefers the first when both exist, and
// QVGETCFG reads [VelmoraServer] from the one it chooses.
const String kUserIni = u"C:\\Users\\Admin\\AppData\\Roaming\\Norva\\Velmora.INI";
const String kCommonIni = u"C:\\ProgramData\\Norva\\Velmora.INI";

// Library text by string id, as the fixture's loaded library serves it. Failure messages are
// compared with these texts, and a failure code is the negated id of its text, for example -943
// with text 943.
String T(std::uint32_t id) { return *resources::LibraryText(id); }

// A caller's buffer of the documented size, filled with '#' behind the
// initial text, followed by guard characters that must never change.
class Buffer {
 public:
  // Lays out chars characters of '#' followed by kGuardChars guards, writes initial and its
  // terminator, and keeps a copy for Untouched. initial must be shorter than chars: if
  // initial.size() equals chars, the terminator lands on the first guard.
  explicit Buffer(std::size_t chars, StringView initial = u"") : chars_(chars), data_(chars + kGuardChars, kGuard) {
    std::fill_n(data_.begin(), chars, kFill);
    std::copy(initial.begin(), initial.end(), data_.begin());
    data_[initial.size()] = 0;
    initial_ = data_;
  }
  // The pointer passed to an export as the C caller's buffer of chars characters.
  char16_t* p() { return data_.data(); }
  // Looks for the terminator only inside the documented size. For Buffer(3) holding "He" and its
  // terminator the result is "He"; a buffer with no terminator in its first chars characters gives
  // "<unterminated>".
  String str() const {
    const auto end = std::find(data_.begin(), data_.begin() + chars_, char16_t(0));
    return end == data_.begin() + chars_ ? String(u"<unterminated>") : String(data_.begin(), end);
  }
  bool GuardIntact() const {
    return std::all_of(data_.begin() + chars_, data_.end(), [](char16_t c) { return c == kGuard; });
  }
  // Compares every character, fill and guard included. Even a write past the terminator that
  // leaves str() unchanged counts as a change.
  bool Untouched() const { return data_ == initial_; }

 private:
  std::size_t chars_;
  std::vector<char16_t> data_;
  std::vector<char16_t> initial_;
};

// The library's string table as a map from id to text. The fixture registers it behind the library
// handle, and DialogDelayComesFromText995 changes one entry of a copy before registering.
std::map<std::uint32_t, String> LibraryStrings() {
  std::map<std::uint32_t, String> strings;
  for (const resources::StringEntry& e : resources::LibraryTable()) strings[e.id] = String(e.text);
  return strings;
}

// Each pair becomes "key=value" plus a line end. A pair with an empty value becomes the key alone,
// which is how section headers are written, so {"[QTCONFIG]", ""} gives "[QTCONFIG]\r\n".
String Ini(std::initializer_list<std::pair<const char*, const char*>> lines) {
  String text;
  for (const auto& [k, v] : lines) text += *v ? FromUtf8(k) + u"=" + FromUtf8(v) + u"\r\n" : FromUtf8(k) + u"\r\n";
  return text;
}

// QVGETNAD's six output buffers in argument order: Tarvex folder, NetBin folder, share root,
// connection file, configuration file and message. The first five have kPathBufferChars characters
// each.
struct NadBuffers {
  Buffer tarvex{kPathBufferChars}, netBin{kPathBufferChars}, root{kPathBufferChars};
  Buffer connectIni{kPathBufferChars}, configFile{kPathBufferChars};
  Buffer message{kMessageBufferChars};
  bool GuardsIntact() const {
    return tarvex.GuardIntact() && netBin.GuardIntact() && root.GuardIntact() && connectIni.GuardIntact() &&
           configFile.GuardIntact() && message.GuardIntact();
  }
};

class Locator : public ::testing::Test {
 public:
  // The state is reset before the library is loaded, so nothing from an earlier test's calls is
  // kept. The fixture stages the share, QTCFG.INI naming TARVEX.CFG and expecting \\SRV\NORVA, the
  // NETBIN folder and the connection file. With these, a call with the default arguments locates
  // the share and returns 0.
  Locator() : use_(m_) {
    ResetState();
    m_.RegisterLibrary(u"QV9REG.DLL", {}, LibraryStrings());
    std::uint32_t error = 0;
    library_ = m_.LoadLibrary(u"QV9REG.DLL", error);
    m_.AddRemoteShare(u"SRV", u"NORVA");
    // OTHER\DATA and drive D are the places the QVLINK.INI and island tests move folders to.
    m_.AddRemoteShare(u"OTHER", u"DATA");
    m_.AddDrive(u'D');
    Write(kTarvex + u"QTCFG.INI",
          Ini({{"[QTCONFIG]", ""}, {"ExpectedUNCpath", "\\\\SRV\\NORVA"}, {"ConfigurationFile", "TARVEX.CFG"}}));
    Write(kConfigFile, u"$request_dir x\r\n");
    m_.MakeDirectories(kNetBin);
    Connect(u"\\\\SRV\\NORVA");
  }
  ~Locator() override {
    // Closing threads of timed boxes talk to this machine: let them finish.
    for (int i = 0; i < 500 && Tsimplethread::Running() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reset again after the wait, so the next test starts from a library that has located nothing.
    ResetState();
  }

  // An ASSERT inside a helper ends only the helper; the calling test goes on after a failed write.
  void Write(const String& path, const String& text) { ASSERT_TRUE(m_.WriteTextFile(path, ToUtf8(text))); }
  void Connect(const String& uncName, const String& file = kConnectionFile) {
    Write(file, u"[NorvaAppdataShare]\r\nUNCname=" + uncName + u"\r\n");
  }
  // Stages a Tarvex folder; tarvex must end in a backslash. It writes the folder's QTCFG.INI with
  // ExpectedUNCpath and ConfigurationFile, plus the named configuration file with content "x" so
  // that it exists.
  void Pointer(const String& tarvex, StringView expected, StringView configName = u"TARVEX.CFG") {
    Write(tarvex + u"QTCFG.INI", u"[QTCONFIG]\r\nExpectedUNCpath=" + String(expected) +
                                     u"\r\nConfigurationFile=" + String(configName) + u"\r\n");
    Write(tarvex + String(configName), u"x");
  }
  // With Island set to 1, drive paths in UNCname and in QVLINK.INI are accepted, as
  // NadFormsTheShareRootFromUncName and NadFollowsQvlinkIni show.
  void Island() { m_.SetRegDword(RootKey::LocalMachine, u"Software\\Norva\\NORVACONNECT", u"Island", 1); }
  // Switch values, as NadWritesDiagnosticEntriesBySwitch lays out: 2 adds an information entry
  // "Using" on success, 4 adds a "Trying" entry and an error entry on failure, and 6 does both.
  // The library reads the switch once, on its first call.
  void Diagnostics(std::uint32_t value) {
    m_.SetRegDword(RootKey::LocalMachine, u"Software\\Norva\\QTTRACE", u"QV9REG", value);
  }
  void Env(const String& name, const String& value) { m_.SetEnvironmentVariable(name, value); }
  void Remove(const String& path) { ASSERT_TRUE(m_.RemovePath(path)); }

  // noDialog defaults to 1, so a failure returns its code. With 0, a failure shows the timed box
  // and ends the process, which tests catch through ExitCodeOf.
  std::int32_t Nad(NadBuffers& b, std::uint8_t noDialog = 1) {
    return QvGetNad(b.tarvex.p(), b.netBin.p(), b.root.p(), b.connectIni.p(), b.configFile.p(), b.message.p(),
                    noDialog, library_);
  }
  // Runs a call expected to end the process; returns the exit code.
  std::optional<std::uint32_t> ExitCodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const ProcessExit& e) {
      // The memory machine ends the process by throwing ProcessExit. A call that returns gives
      // nullopt, so a check for exit code 1 fails when the call came back.
      return e.exitCode;
    }
    return std::nullopt;
  }

  MemoryMachine m_;
  // Declared after m_, so it is constructed after the machine and destroyed before it.
  ScopedPlatform use_;
  // Passed as the last argument of every export: the module whose string table supplies the
  // message texts. state.messageModule records it.
  Handle library_ = 0;
};

// ------------------------------------------------------------------ QVGETNAD

TEST_F(Locator, NadLocatesTheShareAndClearsTheMessage) {
  // Before any call the folders are unknown; the known-folder lookups happen inside the first
  // export call.
  EXPECT_EQ(State().folderStatus, kFoldersNotLocated);
  NadBuffers b;
  // A stale message, to show that success empties the buffer instead of leaving old text.
  b.message = Buffer(kMessageBufferChars, u"an old message");
  EXPECT_EQ(Nad(b), 0);
  EXPECT_EQ(b.tarvex.str(), kTarvex);
  EXPECT_EQ(b.netBin.str(), kNetBin);
  EXPECT_EQ(b.root.str(), kRoot);
  EXPECT_EQ(b.connectIni.str(), kConnectionFile);
  EXPECT_EQ(b.configFile.str(), kConfigFile);
  EXPECT_EQ(b.message.str(), u"");
  EXPECT_TRUE(b.GuardsIntact());
  EXPECT_EQ(m_.OpenFileCount(), 0u);
  EXPECT_TRUE(m_.MessageBoxes().empty());
  // After success the state keeps the handle passed and both known folders with a trailing
  // backslash; later calls use this cache.
  const StateView state = State();
  EXPECT_EQ(state.messageModule, library_);
  EXPECT_EQ(state.folderStatus, 0);
  EXPECT_EQ(state.appDataFolder, u"C:\\Users\\Admin\\AppData\\Roaming\\");
  EXPECT_EQ(state.commonAppDataFolder, u"C:\\ProgramData\\");
}

// A non-empty first buffer is taken as an answer already present. The call returns 0 even with the
// dialog allowed, writes no buffer, and makes no file test or open.
TEST_F(Locator, NadWithAFilledFirstBufferDoesNothing) {
  NadBuffers b;
  b.tarvex = Buffer(kPathBufferChars, u"X:\\KEEP\\");
  b.message = Buffer(kMessageBufferChars, u"keep this");
  m_.ResetCounts();
  EXPECT_EQ(Nad(b, 0), 0);
  EXPECT_TRUE(b.tarvex.Untouched() && b.netBin.Untouched() && b.root.Untouched());
  EXPECT_TRUE(b.connectIni.Untouched() && b.configFile.Untouched() && b.message.Untouched());
  EXPECT_EQ(m_.Count("GetFileAttributesW") + m_.Count("CreateFileW"), 0u);
}

// connectIniSet and configFileSet tell which buffers hold a path when the call fails. The
// connection file's path is set once the known folders are found; the configuration file's path is
// set only when that file alone is missing.
struct NadFailure {
  const char* name;
  std::function<void(Locator&)> arrange;
  std::int32_t result;
  bool connectIniSet;
  bool configFileSet;
};

class NadFailures : public Locator, public ::testing::WithParamInterface<int> {};

// Static, so the instantiation below and each test body index the same table. The blank roaming
// folder ("  ") counts as no folder, like the empty common one.
const std::vector<NadFailure>& NadFailureCases() {
  static const std::vector<NadFailure> cases = {
      {"Windows NT 4", [](Locator& t) { t.m_.SetOsVersion(OsVersion{4, 0, 1381, 6}); }, kErrOldWindows, false, false},
      {"no roaming folder",
       [](Locator& t) { t.m_.SetKnownFolder(KnownFolder::RoamingAppData, u"  "); },
       kErrNoAppDataFolder, false, false},
      {"no common folder", [](Locator& t) { t.m_.SetKnownFolder(KnownFolder::ProgramData, u""); },
       kErrNoCommonAppDataFolder, false, false},
      {"no connection file", [](Locator& t) { t.Remove(kConnectionFile); },
       kErrNoConnectionFile, true, false},
      {"no UNCname", [](Locator& t) { t.Write(kConnectionFile, u"[NorvaAppdataShare]\r\n"); },
       kErrNoUncName, true, false},
      {"drive path off an island", [](Locator& t) { t.Connect(u"C:\\DATA\\"); },
       kErrNotUnc, true, false},
      {"no ExpectedUNCpath",
       [](Locator& t) { t.Write(kTarvex + u"QTCFG.INI", u"[QTCONFIG]\r\nConfigurationFile=TARVEX.CFG\r\n"); },
       kErrNoExpectedPath, true, false},
      {"no ConfigurationFile",
       [](Locator& t) { t.Write(kTarvex + u"QTCFG.INI", u"[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\n"); },
       kErrNoConfigurationName, true, false},
      {"configuration file missing", [](Locator& t) { t.Remove(kConfigFile); },
       kErrNoConfigurationFile, true, true},
  };
  return cases;
}

TEST_P(NadFailures, ReturnTheCodeWithTheTableTextAndLeaveTheFoldersAlone) {
  const NadFailure& c = NadFailureCases()[GetParam()];
  SCOPED_TRACE(c.name);
  c.arrange(*this);
  NadBuffers b;
  b.message = Buffer(kMessageBufferChars, u"stale text of an earlier call");
  EXPECT_EQ(Nad(b), c.result);
  // The message is the table text of the negated code, so -943 from a missing connection file
  // gives text 943. The stale text is replaced, not added to.
  EXPECT_EQ(b.message.str(), T(static_cast<std::uint32_t>(-c.result)));
  EXPECT_TRUE(b.tarvex.Untouched() && b.netBin.Untouched() && b.root.Untouched());
  EXPECT_EQ(b.connectIni.str(), c.connectIniSet ? kConnectionFile : String());
  EXPECT_EQ(b.configFile.str(), c.configFileSet ? kConfigFile : String());
  // Checked with Untouched as well as str(): a buffer the failure does not set must keep even its
  // fill, not merely read as empty.
  EXPECT_EQ(b.connectIni.Untouched(), !c.connectIniSet);
  EXPECT_EQ(b.configFile.Untouched(), !c.configFileSet);
  EXPECT_TRUE(b.GuardsIntact());
  EXPECT_EQ(m_.OpenFileCount(), 0u);
  EXPECT_TRUE(m_.MessageBoxes().empty());
}
// One instance per table entry, named by index; the SCOPED_TRACE in the body names the case.
INSTANTIATE_TEST_SUITE_P(Cases, NadFailures, ::testing::Range(0, static_cast<int>(NadFailureCases().size())));

// Both give kErrPointerFileUnreadable with text 946, a carriage return, and the system's
// description of the error the open met.
TEST_F(Locator, NadReportsAnUnopenablePointerFileWithTheSystemsDescription) {
  // Missing, and present but held open by a writer that shares nothing.
  ASSERT_TRUE(m_.RemovePath(kTarvex + u"QTCFG.INI"));
  NadBuffers missing;
  EXPECT_EQ(Nad(missing), kErrPointerFileUnreadable);
  EXPECT_EQ(missing.message.str(), T(946) + u"\r" + m_.FormatSystemMessage(kErrFileNotFound));

  Pointer(kTarvex, u"\\\\SRV\\NORVA");
  Handle writer = 0;
  // Opened for writing with share mode 0, so the library's own open of QTCFG.INI fails with a
  // sharing violation.
  ASSERT_EQ(m_.OpenFile(kTarvex + u"QTCFG.INI", kGenericWrite, 0, Disposition::OpenExisting, writer), kOk);
  NadBuffers locked;
  EXPECT_EQ(Nad(locked), kErrPointerFileUnreadable);
  EXPECT_EQ(locked.message.str(), T(946) + u"\r" + m_.FormatSystemMessage(kErrSharingViolation));
  EXPECT_TRUE(locked.tarvex.Untouched());
  m_.CloseHandle(writer);
  EXPECT_EQ(m_.OpenFileCount(), 0u);
}

// The expected path in QTCFG.INI differs from the share the connection file names. The message is
// text 948, two breaks, text 992 with the expected path in bold and a backslash added, text 993
// with the connection file's share in bold, and then text 987.
TEST_F(Locator, NadComposesTheMismatchMessage) {
  Pointer(kTarvex, u"\\\\NEWSRV\\NORVA");
  NadBuffers b;
  EXPECT_EQ(Nad(b), kErrSharePathMismatch);
  EXPECT_EQ(b.message.str(), T(948) + u"<BR><BR>" + T(992) + u"<B>\\\\NEWSRV\\NORVA\\</B><BR>" + T(993) +
                                 u"<B>\\\\SRV\\NORVA\\</B><BR><BR>" + T(987));
  // One of the library texts carries the not sign. The dialog shows the message only up to that
  // sign, while the buffer keeps all of it.
  EXPECT_NE(b.message.str().find(u'\u00AC'), String::npos);
  EXPECT_TRUE(b.tarvex.Untouched());
}

// With an expected path of over 3000 characters, the message is cut to kMessageBufferChars - 1
// characters plus its terminator. It keeps its opening text 948, and no guard changes.
TEST_F(Locator, NadCutsALongComposedMessageToTheMessageBuffer) {
  Pointer(kTarvex, u"\\\\NEWSRV\\" + String(3000, u'N'));
  NadBuffers b;
  EXPECT_EQ(Nad(b), kErrSharePathMismatch);
  EXPECT_EQ(b.message.str().size(), kMessageBufferChars - 1);
  EXPECT_EQ(b.message.str().substr(0, T(948).size()), T(948));
  EXPECT_TRUE(b.GuardsIntact());
}

// ExpectedUNCpath is matched without regard to case or a trailing backslash. The root handed out
// is the connection file's form, \\SRV\NORVA\.
TEST_F(Locator, NadAcceptsTheExpectedPathInOtherCaseWithoutSeparator) {
  Pointer(kTarvex, u"\\\\srv\\norva");
  NadBuffers b;
  EXPECT_EQ(Nad(b), 0);
  EXPECT_EQ(b.root.str(), kRoot);
}

// Three connection files are written and the default one is removed. Only a value whose file name
// is norvaconnect.ini, in any case, is used. The other two fall back to the missing default path,
// so those calls fail with that default path in buffer 4.
TEST_F(Locator, NadUsesNorvaConnectIniPathOnlyWhenItNamesTheConnectionFile) {
  Connect(u"\\\\NOSUCH\\SHARE", u"C:\\X\\NorvaConnect.ini.bak");
  Connect(u"\\\\NOSUCH\\SHARE", u"C:\\X\\OtherConnect.ini");
  Connect(u"\\\\SRV\\NORVA", u"D:\\X\\norvaconnect.ini");
  ASSERT_TRUE(m_.RemovePath(kConnectionFile));
  struct Case {
    const char16_t* value;
    std::int32_t result;
    const char16_t* used;
  } cases[] = {
      {u"C:\\X\\NorvaConnect.ini.bak", kErrNoConnectionFile, u"C:\\ProgramData\\Norva\\NorvaConnect.INI"},
      {u"C:\\X\\OtherConnect.ini", kErrNoConnectionFile, u"C:\\ProgramData\\Norva\\NorvaConnect.INI"},
      {u"D:\\X\\norvaconnect.ini", 0, u"D:\\X\\norvaconnect.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.value));
    Env(u"NorvaConnectIniPath", c.value);
    NadBuffers b;
    EXPECT_EQ(Nad(b), c.result);
    EXPECT_EQ(b.connectIni.str(), c.used);
  }
}

TEST_F(Locator, NadFormsTheShareRootFromUncName) {
  m_.MakeDirectories(u"C:\\DATA\\NETBIN");
  Pointer(u"C:\\DATA\\TARVEX\\", u"C:\\DATA");
  struct Case {
    const char16_t* uncName;
    bool island;
    std::int32_t result;
    const char16_t *root, *tarvex, *netBin;
  } cases[] = {
      {u"\\\\SRV\\NORVA", false, 0, u"\\\\SRV\\NORVA\\", u"\\\\SRV\\NORVA\\TARVEX\\", u"\\\\SRV\\NORVA\\NETBIN\\"},
      {u"\\\\SRV\\NORVA\\", false, 0, u"\\\\SRV\\NORVA\\", u"\\\\SRV\\NORVA\\TARVEX\\", u"\\\\SRV\\NORVA\\NETBIN\\"},
      {u"C:\\DATA\\", false, kErrNotUnc, u"", u"", u""},
      {u"C:\\DATA", true, 0, u"C:\\DATA\\", u"C:\\DATA\\TARVEX\\", u"C:\\DATA\\NETBIN\\"},
      {u"C:\\DATA\\", true, 0, u"C:\\DATA\\", u"C:\\DATA\\TARVEX\\", u"C:\\DATA\\NETBIN\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.uncName) + (c.island ? " on an island" : ""));
    // Written in every case, including 0, because the value stays from one case to the next.
    m_.SetRegDword(RootKey::LocalMachine, u"Software\\Norva\\NORVACONNECT", u"Island", c.island ? 1 : 0);
    Connect(c.uncName);
    NadBuffers b;
    EXPECT_EQ(Nad(b), c.result);
    // A refused UNCname fails before any folder is written, so only the code is checked.
    if (c.result < 0) continue;
    EXPECT_EQ(b.root.str(), c.root);
    EXPECT_EQ(b.tarvex.str(), c.tarvex);
    EXPECT_EQ(b.netBin.str(), c.netBin);
  }
}

// QVLINK.INI in the share root moves the Tarvex folder ([NorvaAppData]) and the NetBin folder
// ([NorvaNetBin]); the two Pointer calls stage valid Tarvex folders at the targets. A drive path
// off an island, or an empty value, leaves the default folders. The root never moves, and the
// configuration file follows the Tarvex folder.
TEST_F(Locator, NadFollowsQvlinkIni) {
  Pointer(u"\\\\OTHER\\DATA\\TARVEX\\", u"\\\\SRV\\NORVA");
  Pointer(u"D:\\TARVEX\\", u"\\\\SRV\\NORVA");
  struct Case {
    const char* name;
    const char16_t* link;
    bool island;
    const char16_t *tarvex, *netBin;
  } cases[] = {
      {"UNC folders", u"[NorvaAppData]\r\nUNCname=\\\\OTHER\\DATA\\TARVEX\r\n[NorvaNetBin]\r\nUNCname=\\\\OTHER\\DATA\\NETBIN\\\r\n",
       false, u"\\\\OTHER\\DATA\\TARVEX\\", u"\\\\OTHER\\DATA\\NETBIN\\"},
      {"drive path off an island", u"[NorvaAppData]\r\nUNCname=D:\\TARVEX\r\n[NorvaNetBin]\r\nUNCname=D:\\NETBIN\r\n",
       false, kTarvex.c_str(), kNetBin.c_str()},
      {"drive path on an island", u"[NorvaAppData]\r\nUNCname=D:\\TARVEX\r\n[NorvaNetBin]\r\nUNCname=D:\\NETBIN\r\n",
       true, u"D:\\TARVEX\\", u"D:\\NETBIN\\"},
      {"empty values", u"[NorvaAppData]\r\nUNCname=\r\n", false, kTarvex.c_str(), kNetBin.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.SetRegDword(RootKey::LocalMachine, u"Software\\Norva\\NORVACONNECT", u"Island", c.island ? 1 : 0);
    // Rewritten for each case, so no setting of an earlier case remains.
    Write(kRoot + u"QVLINK.INI", c.link);
    NadBuffers b;
    EXPECT_EQ(Nad(b), 0);
    EXPECT_EQ(b.tarvex.str(), c.tarvex);
    EXPECT_EQ(b.netBin.str(), c.netBin);
    EXPECT_EQ(b.root.str(), kRoot);
    EXPECT_EQ(b.configFile.str(), String(c.tarvex) + u"TARVEX.CFG");
  }
}

// The configuration file's path is never handed out cut: one that does not
// fit its buffer is failure -950 with the whole path and the limit in the
// message (buffer 5 holds its first 255 characters, as the path tried).
// A path of exactly 255 characters fits.
TEST_F(Locator, NadFailsOnAConfigurationPathLongerThanItsBuffer) {
  // 12 + 280 + 1 = 293 characters, so even its Tarvex folder is over the limit.
  const String longRoot = u"\\\\SRV\\NORVA\\" + String(280, u'L') + u"\\";
  // kTarvex has 19 characters, so with kPathBufferChars at 256 this is 236. A name of 232 N plus
  // ".CFG" gives a path of 255 characters; one more N gives 256 and the failure.
  const std::size_t fits = kPathBufferChars - 1 - kTarvex.size();  // name length giving 255 characters
  struct Case {
    const char* name;
    String root;         // UNCname of the connection file
    String configName;   // ConfigurationFile in the Tarvex folder's QTCFG.INI
    std::int32_t result;
  };
  const Case cases[] = {
      {"255 characters", kRoot, String(fits - 4, u'N') + u".CFG", 0},
      {"256 characters", kRoot, String(fits - 3, u'N') + u".CFG", kErrNoConfigurationFile},
      {"a share root over the limit", longRoot, u"TARVEX.CFG", kErrNoConfigurationFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String tarvex = c.root + u"TARVEX\\";
    Pointer(tarvex, c.root, c.configName);
    Connect(c.root);
    const String configFile = tarvex + c.configName;
    NadBuffers b;
    EXPECT_EQ(Nad(b), c.result);
    // Buffer 5 holds the path tried, cut to its first 255 characters, both on success and on
    // failure.
    EXPECT_EQ(b.configFile.str(), configFile.substr(0, kPathBufferChars - 1));
    if (c.result == 0) {
      EXPECT_EQ(b.configFile.str(), configFile);
      EXPECT_EQ(b.message.str(), u"");
    } else {
      // For the 256-character case this is text 950, a carriage return, the whole path, another
      // carriage return, and "The path is 256 characters long; the limit is 255 characters."
      EXPECT_EQ(b.message.str(), T(950) + u"\r" + configFile + u"\r" +
                                     Format(u"The path is %u characters long; the limit is 255 characters.",
                                            configFile.size()));
      EXPECT_TRUE(b.tarvex.Untouched() && b.netBin.Untouched() && b.root.Untouched());
    }
    EXPECT_TRUE(b.GuardsIntact());

    // QVGETCFG hands out the same path in its buffer 1, and fails alike.
    Buffer cfgPath(kPathBufferChars), ini(kPathBufferChars), tarvexOut(kPathBufferChars),
        server(kPathBufferChars), netBin(kPathBufferChars), root(kPathBufferChars), message(kMessageBufferChars);
    std::uint8_t match = 7, reserved = 7;
    // QVGETCFG runs the same location, so it returns the same code and writes the same message and
    // the same path into its buffer 1.
    EXPECT_EQ(QvGetCfg(cfgPath.p(), ini.p(), tarvexOut.p(), server.p(), netBin.p(), root.p(), &match, &reserved,
                       message.p(), 1, library_),
              c.result);
    EXPECT_EQ(message.str(), b.message.str());
    EXPECT_EQ(cfgPath.str(), b.configFile.str());
    EXPECT_TRUE(cfgPath.GuardIntact() && message.GuardIntact());
  }
}

// The folders and the connection file's path are cut to their buffers: a
// share root over the limit whose Tarvex folder QVLINK.INI moves elsewhere,
// and a connection file's path tried.
TEST_F(Locator, NadCutsTheOtherFoldersAndPathsLongerThanTheBuffers) {
  // A share root of 293 characters. Its QTCFG.INI lies in the Tarvex folder that QVLINK.INI names,
  // kTarvex, which fits, so the call succeeds.
  const String root = u"\\\\SRV\\NORVA\\" + String(280, u'L') + u"\\";
  Pointer(kTarvex, root);
  Connect(root);
  Write(root + u"QVLINK.INI", u"[NorvaAppData]\r\nUNCname=" + kTarvex + u"\r\n");
  NadBuffers b;
  EXPECT_EQ(Nad(b), 0);
  // Cut to 255 characters, root and root + "NETBIN\" are both the root's first 255 characters,
  // because the root alone is 293 characters long.
  EXPECT_EQ(b.root.str(), root.substr(0, kPathBufferChars - 1));
  EXPECT_EQ(b.netBin.str(), root.substr(0, kPathBufferChars - 1));
  EXPECT_EQ(b.tarvex.str(), kTarvex);
  EXPECT_EQ(b.configFile.str(), kConfigFile);
  EXPECT_TRUE(b.GuardsIntact());

  // Buffer 4 on a failure: the long path tried.
  const String longIni = u"D:\\" + String(300, u'C') + u"\\NORVACONNECT.INI";
  Env(u"NorvaConnectIniPath", longIni);
  NadBuffers failed;
  EXPECT_EQ(Nad(failed), kErrNoConnectionFile);
  EXPECT_EQ(failed.connectIni.str(), longIni.substr(0, kPathBufferChars - 1));
  EXPECT_TRUE(failed.GuardsIntact());
}

// A failed known-folder lookup is not kept. folderStatus records the failure, and the next call
// looks again and succeeds once the folder exists.
TEST_F(Locator, NadRetriesAFailedFolderLookupOnTheNextCall) {
  m_.SetKnownFolder(KnownFolder::ProgramData, u"");
  NadBuffers first;
  EXPECT_EQ(Nad(first), kErrNoCommonAppDataFolder);
  EXPECT_EQ(State().folderStatus, kErrNoCommonAppDataFolder);
  m_.SetKnownFolder(KnownFolder::ProgramData, u"C:\\ProgramData");
  NadBuffers second;
  EXPECT_EQ(Nad(second), 0);
  EXPECT_EQ(State().folderStatus, 0);
}

// Each case uses a fresh machine and a reset state, because the switch is read only once. fail944
// stages a connection file without UNCname; dropConnection stages none at all. "Using" needs a
// success, a missing connection file gives no "Trying" but only the -943 error entry, and the
// no-effect switch suppresses every entry.
TEST_F(Locator, NadWritesDiagnosticEntriesBySwitch) {
  struct Expected {
    std::uint16_t type;
    const char16_t* code;
    String text;
  };
  const String trying = u" QV9REG Trying " + kConnectionFile;
  const String using_ = u" QV9REG Using " + kConnectionFile;
  struct Case {
    std::uint32_t value;
    bool fail944;
    bool dropConnection;
    std::vector<Expected> entries;
    bool noEffect = false;  // the caller's no-effect switch on: never an entry
  } cases[] = {
      {0, true, false, {}},
      {1, true, false, {}},
      {2, false, false, {{kEventInformation, u"", using_}}},
      {2, true, false, {}},
      {4, false, false, {{kEventInformation, u"", trying}}},
      {4, true, false, {{kEventInformation, u"", trying}, {kEventError, u"-944", u" QV9REG " + T(944)}}},
      {4, false, true, {{kEventError, u"-943", u" QV9REG " + T(943)}}},
      {6, false, false, {{kEventInformation, u"", trying}, {kEventInformation, u"", using_}}},
      {6, false, false, {}, true},
      {4, true, false, {}, true},
      {4, false, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(c.noEffect ? "no-effect switch on" : "");
    MemoryMachine m;
    // While use lives, the exports talk to this machine instead of the fixture's m_.
    ScopedPlatform use(m);
    ResetState();
    if (c.noEffect) SetNoEffectSwitch(true);
    m.SetRegDword(RootKey::LocalMachine, u"Software\\Norva\\QTTRACE", u"QV9REG", c.value);
    m.AddRemoteShare(u"SRV", u"NORVA");
    m.WriteTextFile(kTarvex + u"QTCFG.INI", "[QTCONFIG]\nExpectedUNCpath=\\\\SRV\\NORVA\nConfigurationFile=T.CFG\n");
    m.WriteTextFile(kTarvex + u"T.CFG", "x");
    if (!c.dropConnection)
      m.WriteTextFile(kConnectionFile, c.fail944 ? "[NorvaAppdataShare]\n" : "[NorvaAppdataShare]\nUNCname=\\\\SRV\\NORVA\n");
    const Handle lib = m.RegisterLibrary(u"QV9REG.DLL", {}, LibraryStrings());
    std::uint32_t error = 0;
    ASSERT_EQ(m.LoadLibrary(u"QV9REG.DLL", error), lib);
    NadBuffers b;
    QvGetNad(b.tarvex.p(), b.netBin.p(), b.root.p(), b.connectIni.p(), b.configFile.p(), b.message.p(), 1, lib);
    const auto events = m.Events();
    ASSERT_EQ(events.size(), c.entries.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].source, u"QV9REG");
      EXPECT_EQ(events[i].type, c.entries[i].type);
      // Each entry has four strings: the source name, one not checked here, the code (negated, or
      // empty for information), and the text, which starts with a space and "QV9REG".
      ASSERT_EQ(events[i].strings.size(), 4u);
      EXPECT_EQ(events[i].strings[0], u"QV9REG");
      EXPECT_EQ(events[i].strings[2], c.entries[i].code);
      EXPECT_EQ(events[i].strings[3], c.entries[i].text);
    }
  }
  // Reset after the loop, so the library state does not keep the module handle of a machine that
  // no longer exists.
  ResetState();
}

// The switch is set after the library loaded and before its first call, and that call reads it.
// Setting 0 afterwards changes nothing, so the second call's failure still writes an error entry.
TEST_F(Locator, DiagnosticSwitchIsReadOnceOnTheFirstCall) {
  EXPECT_FALSE(State().diagnosticsRead);
  Diagnostics(4);  // set after the library was loaded, before its first call
  NadBuffers first;
  EXPECT_EQ(Nad(first), 0);
  EXPECT_TRUE(State().diagnosticsRead);
  EXPECT_EQ(State().diagnostics, 4);
  EXPECT_EQ(m_.Events().size(), 1u);
  Diagnostics(0);
  ASSERT_TRUE(m_.RemovePath(kConnectionFile));
  NadBuffers second;
  EXPECT_EQ(Nad(second), kErrNoConnectionFile);
  EXPECT_EQ(m_.Events().size(), 2u);  // the switch read first still holds
}

// ------------------------------------------------------------ the error dialog

TEST_F(Locator, FailureWithDialogShowsTheTimedBoxAndEndsTheProcess) {
  // No connection file and noDialog 0: the timed box appears, then exit code 1.
  ASSERT_TRUE(m_.RemovePath(kConnectionFile));
  m_.ScriptMessageBoxWaitForEndDialog();  // the box stays until something closes it
  NadBuffers b;
  EXPECT_EQ(ExitCodeOf([&] { Nad(b, 0); }), 1u);
  const auto boxes = m_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Velmora Configuration Error");
  EXPECT_EQ(boxes[0].style, kMbOk);
  // The text as the box shows it: "<br>" became line feeds.
  EXPECT_EQ(boxes[0].text, T(943) + u"\n\n(This dialog will close after 20 seconds; or when you click OK)");
  EXPECT_NE(boxes[0].text.find(u"close after 20 seconds"), String::npos);
  EXPECT_TRUE(boxes[0].endedByEndDialog);  // closed by itself, with OK
  EXPECT_EQ(boxes[0].result, kIdOk);
  // The buffer receives the message before the process ends.
  EXPECT_EQ(b.message.str(), T(943));
}

// The no-effect variable quiets a failure only when it holds this process's id. Then there is no
// box, no entry despite switch 4, no exit, and the message is returned. Another process's id, as
// inherited from a parent, counts as unset.
TEST_F(Locator, WithTheNoEffectSwitchAFailureShowsNoBoxAndReturns) {
  ASSERT_TRUE(m_.RemovePath(kConnectionFile));
  Diagnostics(4);
  struct Case {
    const char* what;
    std::optional<String> value;
    bool quiet;
  } cases[] = {
      {"this process's id", ToString(static_cast<std::int64_t>(m_.CurrentProcessId())), true},
      {"another process's id (inherited)", String(u"1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_.SetEnvironmentVariable(String(kNoEffectVariable), c.value);
    // Counts are taken before the call, so each case is compared with its own starting point.
    const std::size_t boxes = m_.MessageBoxes().size(), events = m_.Events().size();
    NadBuffers b;
    if (c.quiet) {
      EXPECT_EQ(Nad(b, 0), kErrNoConnectionFile);
      EXPECT_EQ(b.message.str(), T(943));  // the message is returned as usual
      EXPECT_EQ(m_.MessageBoxes().size(), boxes);
      EXPECT_EQ(m_.Events().size(), events);
      EXPECT_FALSE(m_.ExitCode());
    } else {
      EXPECT_EQ(ExitCodeOf([&] { Nad(b, 0); }), 1u);
      EXPECT_EQ(m_.MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(m_.Events().size(), events + 1);
    }
  }
}

TEST_F(Locator, DialogOfTheMismatchShowsTheAdviceUpToTheNotSign) {
  Pointer(kTarvex, u"\\\\NEWSRV\\NORVA");
  NadBuffers b;
  EXPECT_EQ(ExitCodeOf([&] { Nad(b, 0); }), 1u);
  const auto boxes = m_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The box shows the message up to the not sign, then the delay sentence. The help-link advice
  // after the sign appears only in the buffer.
  EXPECT_NE(boxes[0].text.find(u"from each other machine in turn.\n\n(This dialog"), String::npos);
  EXPECT_EQ(boxes[0].text.find(u"help link"), String::npos);
  EXPECT_NE(b.message.str().find(u"this help link"), String::npos);  // the buffer keeps it all
}

// Text 995 sets the delay: "abc" falls back to 20, and "0" starts no closing thread, so
// FindWindowW is never called. The closing thread sleeps 100 ms ten times per second of delay, and
// the caller sleeps once after the box: 3 seconds give 31 Sleep calls, 0 seconds give 1.
TEST_F(Locator, DialogDelayComesFromText995) {
  struct Case {
    const char16_t* text995;
    int seconds;
    bool closingThread;
  } cases[] = {{u"20", 20, true}, {u"abc", 20, true}, {u"3", 3, true}, {u"0", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text995));
    MemoryMachine m;
    ScopedPlatform use(m);
    ResetState();
    auto strings = LibraryStrings();
    strings[995] = c.text995;
    const Handle lib = m.RegisterLibrary(u"QV9REG.DLL", {}, strings);
    std::uint32_t error = 0;
    m.LoadLibrary(u"QV9REG.DLL", error);
    NadBuffers b;
    bool ended = false;
    try {
      QvGetNad(b.tarvex.p(), b.netBin.p(), b.root.p(), b.connectIni.p(), b.configFile.p(), b.message.p(), 0, lib);
    } catch (const ProcessExit& e) {
      ended = e.exitCode == 1;
    }
    EXPECT_TRUE(ended);
    // Wait for the closing thread first, so all of its Sleep and FindWindowW calls are counted.
    for (int i = 0; i < 500 && Tsimplethread::Running() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m.MessageBoxes().size(), 1u);
    EXPECT_NE(m.MessageBoxes()[0].text.find(Format(u"close after %d seconds", c.seconds)), String::npos);
    EXPECT_EQ(m.Count("FindWindowW") > 0, c.closingThread);
    // The closing thread waited the delay in 100 ms steps; the caller slept
    // 100 ms after the box.
    EXPECT_EQ(m.Count("Sleep"), (c.closingThread ? 10u * c.seconds : 0u) + 1u);
  }
  ResetState();
}

// With module 0, the texts come from the module the code runs in. Here that is set to the library
// itself, so the message is still text 943.
TEST_F(Locator, TextsComeFromTheLibraryWhenTheCallerPassesNoModule) {
  const Handle lib = library_;
  m_.SetCurrentModule(lib, true);  // this code runs inside QV9REG.DLL
  ASSERT_TRUE(m_.RemovePath(kConnectionFile));
  NadBuffers b;
  EXPECT_EQ(QvGetNad(b.tarvex.p(), b.netBin.p(), b.root.p(), b.connectIni.p(), b.configFile.p(), b.message.p(), 1, 0),
            kErrNoConnectionFile);
  EXPECT_EQ(b.message.str(), T(943));
}

// With every buffer null, each export returns 0 and QVGETTERM returns; there is no buffer to
// check.
TEST_F(Locator, ExportsTolerateMissingBuffers) {
  EXPECT_EQ(QvGetNad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, library_), 0);
  EXPECT_EQ(QvGetCfg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, library_), 0);
  EXPECT_EQ(QvGetIni(nullptr, nullptr, nullptr, 1, library_), 0);
  QvGetTerm(nullptr, 1, 10);
}

// ------------------------------------------------------------------ QVGETINI

struct IniCase {
  const char* name;
  // Whether kUserIni and kCommonIni exist before the call. options is matched without regard to
  // case and may list more words, as in "allusers,quiet".
  bool userFile, commonFile;
  const char16_t* options;
  const char16_t* env;  // VelmoraIniPath, or nullptr
  String expected;
};

// An existing per-user file wins, then an existing common one. With neither, ALLUSERS picks the
// common folder and otherwise the roaming one, with the name VELMORA.INI. VelmoraIniPath is used
// only when its file name is velmora.ini in any case; its folder is kept as written and the name
// becomes VELMORA.INI.
TEST_F(Locator, IniChoosesThePath) {
  const IniCase cases[] = {
      {"both files", true, true, u"", nullptr, kUserIni},
      {"only the common file", false, true, u"", nullptr, kCommonIni},
      {"only the common file, all users", false, true, u"ALLUSERS", nullptr, kCommonIni},
      {"none, all users", false, false, u"allusers,quiet", nullptr, u"C:\\ProgramData\\Norva\\VELMORA.INI"},
      {"none", false, false, u"", nullptr, u"C:\\Users\\Admin\\AppData\\Roaming\\Norva\\VELMORA.INI"},
      {"environment", true, true, u"", u"E:\\CFG\\velmora.ini", u"E:\\CFG\\VELMORA.INI"},
      {"environment, other name", false, false, u"", u"E:\\CFG\\other.ini",
       u"C:\\Users\\Admin\\AppData\\Roaming\\Norva\\VELMORA.INI"},
      {"environment, bare name", false, false, u"", u"velmora.ini", u"VELMORA.INI"},
      // The folder as written, then one backslash and the name: a name in the
      // root stays in the root, forward slashes are not doubled.
      {"environment, in the root", false, false, u"", u"\\velmora.ini", u"\\VELMORA.INI"},
      {"environment, in the root with a slash", false, false, u"", u"/velmora.ini", u"\\VELMORA.INI"},
      {"environment, forward slashes", false, false, u"", u"E:/CFG/velmora.ini", u"E:/CFG\\VELMORA.INI"},
      {"environment, on a share", false, false, u"", u"\\\\SRV\\CFG\\Velmora.INI", u"\\\\SRV\\CFG\\VELMORA.INI"},
  };
  NadBuffers located;
  // QVGETINI builds its paths from the folder cache that QVGETNAD fills.
  ASSERT_EQ(Nad(located), 0);  // fills the folder cache
  for (const IniCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_.RemovePath(kUserIni);
    m_.RemovePath(kCommonIni);
    if (c.userFile) Write(kUserIni, u"[x]");
    if (c.commonFile) Write(kCommonIni, u"[x]");
    // Set or removed for each case, so no value carries over.
    m_.SetEnvironmentVariable(u"VelmoraIniPath", c.env ? std::optional<String>(c.env) : std::nullopt);
    Buffer path(kPathBufferChars), message(kMessageBufferChars, u"old");
    EXPECT_EQ(QvGetIni(path.p(), c.options, message.p(), 0, library_), 0);
    EXPECT_EQ(path.str(), c.expected);
    EXPECT_EQ(message.str(), u"");
    EXPECT_TRUE(path.GuardIntact() && message.GuardIntact());
  }
  EXPECT_TRUE(m_.MessageBoxes().empty());
}

// Before any QVGETNAD the known folders are empty, so the path is "Norva\VELMORA.INI" with no
// folder in front, even though kUserIni exists.
TEST_F(Locator, IniBeforeAnyNadUsesTheEmptyFolderCache) {
  Write(kUserIni, u"[x]");
  Buffer path(kPathBufferChars), message(kMessageBufferChars);
  EXPECT_EQ(QvGetIni(path.p(), u"", message.p(), 1, library_), 0);
  EXPECT_EQ(path.str(), u"Norva\\VELMORA.INI");
}

// A non-empty path buffer is kept, and the message buffer is not emptied either.
TEST_F(Locator, IniKeepsAFilledPathBuffer) {
  Buffer path(kPathBufferChars, u"Q:\\MINE.INI"), message(kMessageBufferChars, u"keep");
  EXPECT_EQ(QvGetIni(path.p(), u"", message.p(), 0, library_), 0);
  EXPECT_TRUE(path.Untouched());
  EXPECT_TRUE(message.Untouched());
}

// A folder of 303 characters: the path is cut to 255 characters, all of them folder. A null
// options pointer is accepted.
TEST_F(Locator, IniCutsALongEnvironmentPath) {
  const String folder = u"E:\\" + String(300, u'V');
  Env(u"VelmoraIniPath", folder + u"\\Velmora.ini");
  Buffer path(kPathBufferChars), message(kMessageBufferChars);
  EXPECT_EQ(QvGetIni(path.p(), nullptr, message.p(), 1, library_), 0);
  EXPECT_EQ(path.str(), folder.substr(0, kPathBufferChars - 1));
  EXPECT_TRUE(path.GuardIntact());
}

// ------------------------------------------------------------------ QVGETCFG

struct CfgBuffers {
  // Buffer 4 starts as "S:\UNCHANGED\" and the match byte as 7, so a test can tell untouched
  // outputs from written ones. reserved starts at 0xFF and is expected to be 0 after both success
  // and failure; "junk" shows that the message gets emptied.
  Buffer configFile{kPathBufferChars}, suiteIni{kPathBufferChars}, tarvex{kPathBufferChars},
      server{kPathBufferChars, u"S:\\UNCHANGED\\"}, netBin{kPathBufferChars}, root{kPathBufferChars};
  std::uint8_t serverMatch = 7;
  std::uint8_t reserved = 0xFF;
  Buffer message{kMessageBufferChars, u"junk"};
  bool GuardsIntact() const {
    return configFile.GuardIntact() && suiteIni.GuardIntact() && tarvex.GuardIntact() && server.GuardIntact() &&
           netBin.GuardIntact() && root.GuardIntact() && message.GuardIntact();
  }
};

class LocatorCfg : public Locator {
 protected:
  std::int32_t Cfg(CfgBuffers& b, std::uint8_t noDialog = 1) {
    return QvGetCfg(b.configFile.p(), b.suiteIni.p(), b.tarvex.p(), b.server.p(), b.netBin.p(), b.root.p(),
                    &b.serverMatch, &b.reserved, b.message.p(), noDialog, library_);
  }
  // Names directory under [VelmoraServer] in the per-user suite INI. When expected is given, the
  // folder gets a QTCFG.INI holding only ExpectedUNCpath; with nullptr it gets none.
  void ServerFolder(const String& directory, const char16_t* expected) {
    Write(kUserIni, u"[VelmoraServer]\r\nDirectory=" + directory + u"\r\n");
    if (expected) Write(WithTrailingBackslash(directory) + u"QTCFG.INI", u"[QTCONFIG]\r\nExpectedUNCpath=" + String(expected) + u"\r\n");
  }
};

// The server folder's expected path matches the located root without regard to case, so the match
// byte is 1. Buffer 4 receives the folder with a trailing backslash.
TEST_F(LocatorCfg, ReturnsEverythingAndMatchesTheServerFolder) {
  ServerFolder(u"D:\\NORVA", u"\\\\srv\\norva");
  CfgBuffers b;
  EXPECT_EQ(Cfg(b), 0);
  EXPECT_EQ(b.configFile.str(), kConfigFile);
  EXPECT_EQ(b.suiteIni.str(), kUserIni);
  EXPECT_EQ(b.tarvex.str(), kTarvex);
  EXPECT_EQ(b.server.str(), u"D:\\NORVA\\");
  EXPECT_EQ(b.netBin.str(), kNetBin);
  EXPECT_EQ(b.root.str(), kRoot);
  EXPECT_EQ(b.serverMatch, 1);
  EXPECT_EQ(b.reserved, 0);
  EXPECT_EQ(b.message.str(), u"");
  EXPECT_TRUE(b.GuardsIntact());
  EXPECT_EQ(m_.OpenFileCount(), 0u);
}

// The match byte is 0 in three cases: QVLINK.INI moves the Tarvex folder even though the expected
// path names the located root, the folder has no QTCFG.INI, or it expects another area. Without a
// Directory or a suite INI, buffer 4 keeps its content.
TEST_F(LocatorCfg, ServerMatchCases) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char16_t* server;  // expected buffer 4
    std::uint8_t match;
  } cases[] = {
      {"redirected Tarvex folder",
       [&] {
         ServerFolder(u"D:\\NORVA", u"\\\\SRV\\NORVA");
         Pointer(u"\\\\OTHER\\DATA\\TARVEX\\", u"\\\\SRV\\NORVA");
         Write(kRoot + u"QVLINK.INI", u"[NorvaAppData]\r\nUNCname=\\\\OTHER\\DATA\\TARVEX\\\r\n");
       },
       u"D:\\NORVA\\", 0},
      {"server folder without QTCFG.INI", [&] { ServerFolder(u"D:\\EMPTY\\", nullptr); }, u"D:\\EMPTY\\", 0},
      {"another area", [&] { ServerFolder(u"D:\\NORVA", u"\\\\ELSEWHERE\\NORVA\\"); }, u"D:\\NORVA\\", 0},
      {"no Directory", [&] { Write(kUserIni, u"[VelmoraServer]\r\n"); }, u"S:\\UNCHANGED\\", 0},
      {"no suite INI", [] {}, u"S:\\UNCHANGED\\", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with neither the suite INI nor QVLINK.INI.
    m_.RemovePath(kUserIni);
    m_.RemovePath(kRoot + u"QVLINK.INI");
    c.arrange();
    CfgBuffers b;
    EXPECT_EQ(Cfg(b), 0);
    EXPECT_EQ(b.server.str(), c.server);
    EXPECT_EQ(b.serverMatch, c.match);
    EXPECT_EQ(b.reserved, 0);
  }
}

// A filled buffer 2 is kept and used as the suite INI. It names a missing file, so no server
// folder is read even though the per-user file names one.
TEST_F(LocatorCfg, KeepsTheCallersSuiteIniPathAndReadsNoServerFolderFromIt) {
  ServerFolder(u"D:\\NORVA", u"\\\\SRV\\NORVA");
  CfgBuffers b;
  b.suiteIni = Buffer(kPathBufferChars, u"Q:\\NOWHERE\\VELMORA.INI");
  EXPECT_EQ(Cfg(b), 0);
  EXPECT_TRUE(b.suiteIni.Untouched());
  EXPECT_EQ(b.server.str(), u"S:\\UNCHANGED\\");
  EXPECT_EQ(b.serverMatch, 0);
}

// VelmoraIniPath decides buffer 2, with the file name upper-cased, and the server folder is read
// from that file, not from the per-user one.
TEST_F(LocatorCfg, HonoursVelmoraIniPath) {
  ServerFolder(u"D:\\NORVA", u"\\\\SRV\\NORVA");  // the per-user file, not used here
  Write(u"D:\\CFG\\VELMORA.INI", u"[VelmoraServer]\r\nDirectory=D:\\OTHER\r\n");
  Write(u"D:\\OTHER\\QTCFG.INI", u"[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\n");
  Env(u"VelmoraIniPath", u"D:\\CFG\\velmora.ini");
  CfgBuffers b;
  EXPECT_EQ(Cfg(b), 0);
  EXPECT_EQ(b.suiteIni.str(), u"D:\\CFG\\VELMORA.INI");
  EXPECT_EQ(b.server.str(), u"D:\\OTHER\\");
  EXPECT_EQ(b.serverMatch, 1);
}

// A missing configuration file. Buffer 1 holds the path tried and the folder buffers are emptied,
// even a filled one. The suite INI, server and match outputs keep their content, and reserved is
// 0.
TEST_F(LocatorCfg, FailureLeavesTheIniServerAndMatchOutputsAlone) {
  ServerFolder(u"D:\\NORVA", u"\\\\SRV\\NORVA");
  ASSERT_TRUE(m_.RemovePath(kConfigFile));
  CfgBuffers b;
  b.tarvex = Buffer(kPathBufferChars, u"cleared by the call");
  EXPECT_EQ(Cfg(b), kErrNoConfigurationFile);
  EXPECT_EQ(b.configFile.str(), kConfigFile);  // the path tried
  EXPECT_EQ(b.tarvex.str(), u"");
  EXPECT_EQ(b.netBin.str(), u"");
  EXPECT_EQ(b.root.str(), u"");
  EXPECT_TRUE(b.suiteIni.Untouched());
  EXPECT_TRUE(b.server.Untouched());
  EXPECT_EQ(b.serverMatch, 7);
  EXPECT_EQ(b.reserved, 0);
  EXPECT_EQ(b.message.str(), T(950));
  EXPECT_TRUE(b.GuardsIntact());
}

// One error entry with -943 is written before the box. Switch 4 writes no "Trying" entry because
// the connection file is missing.
TEST_F(LocatorCfg, FailureWithDialogEndsTheProcessAfterOneErrorEntry) {
  Diagnostics(4);
  ASSERT_TRUE(m_.RemovePath(kConnectionFile));
  CfgBuffers b;
  EXPECT_EQ(ExitCodeOf([&] { Cfg(b, 0); }), 1u);
  ASSERT_EQ(m_.MessageBoxes().size(), 1u);
  EXPECT_EQ(m_.MessageBoxes()[0].caption, u"Velmora Configuration Error");
  const auto events = m_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings[2], u"-943");
}

// ------------------------------------------------------------ the boundary

// Every platform operation an export performs, failing with an error and
// failing with a fault (an exception inside the operation): each call ends
// in a result code, never in an exception reaching the C caller. With the
// dialog allowed, a failure ends the process with exit code 1.
TEST_F(LocatorCfg, AFaultAtAnyOperationOfAnExportEndsInAResultCode) {
  // Switch 6 and a program string make the successful run include the event-log and string
  // operations, so each of those is among the operations failed one by one below.
  ServerFolder(u"D:\\NORVA", u"\\\\SRV\\NORVA");
  Diagnostics(6);
  m_.SetProgramStrings({{20001, u"Hello"}});
  const std::vector<std::pair<const char*, std::function<std::int32_t(std::uint8_t)>>> exports = {
      {"QVGETNAD", [&](std::uint8_t noDialog) { NadBuffers b; return Nad(b, noDialog); }},
      {"QVGETINI",
       [&](std::uint8_t noDialog) {
         Buffer ini(kPathBufferChars), message(kMessageBufferChars);
         return QvGetIni(ini.p(), u"", message.p(), noDialog, library_);
       }},
      {"QVGETCFG", [&](std::uint8_t noDialog) { CfgBuffers b; return Cfg(b, noDialog); }},
      {"QVGETTERM",
       [&](std::uint8_t) {
         Buffer text(64);
         QvGetTerm(text.p(), 20001, 64);
         // QVGETTERM returns nothing, so its result counts as 0 when the text is the program
         // string or empty, and -1 otherwise.
         return text.str() == u"Hello" || text.str().empty() ? 0 : -1;
       }},
  };
  for (const auto& [name, call] : exports) {
    ResetState();
    m_.ClearFailures();
    m_.ResetCounts();
    // A clean run comes first; its counts name every operation the export performs, and each of
    // them is then failed in turn.
    ASSERT_EQ(call(1), 0) << name;
    const auto operations = m_.Counts();
    ASSERT_FALSE(operations.empty()) << name;
    for (const auto& [op, count] : operations) {
      // Release calls run in destructors and have no failure: they get no fault.
      const bool release = op == "RegCloseKey" || op == "CloseHandle" || op == "FreeLibrary" ||
                           op == "DeregisterEventSource" || op == "ExitProcess" || op == "TerminateProcess";
      for (std::uint32_t error : {5u, MemoryMachine::kFaultThrows}) {
        // Release operations get only error 5.
        if (release && error != 5u) continue;
        for (std::uint8_t noDialog : {1, 0}) {
          SCOPED_TRACE(std::string(name) + " " + op + (error == 5 ? " error" : " fault") +
                       (noDialog ? "" : " with dialog"));
          ResetState();
          m_.ClearFailures();
          // Only this operation fails; ClearFailures just before keeps an earlier case's failure
          // from remaining.
          m_.InjectFailure(op, 0, error);
          std::int32_t result = 0;
          try {
            result = call(noDialog);
          } catch (const ProcessExit& e) {
            // Only a call with the dialog allowed may end the process, and only with code 1.
            EXPECT_EQ(noDialog, 0);
            EXPECT_EQ(e.exitCode, 1u);
            continue;
          } catch (...) {
            ADD_FAILURE() << "an exception crossed the boundary";
            continue;
          }
          // Either success or a code in the library's range -903 to -995.
          EXPECT_TRUE(result == 0 || (result <= -903 && result >= -995)) << result;
          m_.ClearFailures();
          // A run with the dialog leaves a closing thread; wait for it before the next case
          // changes the failures.
          for (int i = 0; i < 500 && Tsimplethread::Running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
  }
  m_.ClearFailures();
}

// A fault inside the library becomes failure -946 with its description.
// Reading the server folder is no part of locating the area: a fault while
// reading the suite INI, or the server folder's QTCFG.INI, is ignored, and
// the call succeeds with server-match 0 (and without a server folder when
// the suite INI could not be read).
TEST_F(LocatorCfg, AFaultBecomesFailure946WithItsDescriptionUnlessItReadsTheServerFolder) {
  // Each case injects the fault into CreateFileW for one file only. For the Tarvex folder's
  // QTCFG.INI, buffer 1 stays empty, and buffer 4 and the match byte keep their starting content.
  ServerFolder(u"D:\\NORVA", u"\\\\SRV\\NORVA");
  struct Case {
    const char* name;
    String faultyFile;
    std::int32_t result;
    const char16_t* server;  // buffer 4 after the call
  };
  const Case cases[] = {
      {"the suite INI", kUserIni, 0, u"S:\\UNCHANGED\\"},
      {"the server folder's QTCFG.INI", u"D:\\NORVA\\QTCFG.INI", 0, u"D:\\NORVA\\"},
      {"the Tarvex folder's QTCFG.INI", kTarvex + u"QTCFG.INI", kErrPointerFileUnreadable, u"S:\\UNCHANGED\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.ClearFailures();
    m_.InjectFailure("CreateFileW", 0, MemoryMachine::kFaultThrows, c.faultyFile);
    CfgBuffers b;
    EXPECT_EQ(Cfg(b), c.result);
    EXPECT_EQ(b.message.str(), c.result == 0 ? String() : T(946) + u"\rFault injected into CreateFileW.");
    EXPECT_EQ(b.server.str(), c.server);
    EXPECT_EQ(b.serverMatch, c.result == 0 ? 0 : 7);
    EXPECT_EQ(b.configFile.str(), c.result == 0 ? kConfigFile : String());
    EXPECT_TRUE(b.GuardsIntact());
    // With the dialog allowed, an ignored fault shows nothing and returns.
    if (c.result == 0) {
      CfgBuffers shown;
      EXPECT_EQ(Cfg(shown, 0), 0);
      EXPECT_TRUE(m_.MessageBoxes().empty());
    }
  }
  m_.ClearFailures();
}

// An INI file too large to be one is unreadable, with the reason: the
// pointer file with the system's text, the connection file with its path and
// the limit. A connection file that cannot be opened (locked) reads as one
// without the entry, as before.
TEST_F(Locator, NadRefusesAnIniFileOverTheSizeLimit) {
  auto oversized = [](std::string text) {
    // Valid contents are padded with spaces to one byte over IniFile::kMaxFileBytes, so only the
    // size makes the file unreadable.
    text.resize(IniFile::kMaxFileBytes + 1, ' ');
    return Bytes(text.begin(), text.end());
  };
  const Bytes pointer = oversized("[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\nConfigurationFile=TARVEX.CFG\r\n");
  const Bytes connection = oversized("[NorvaAppdataShare]\r\nUNCname=\\\\SRV\\NORVA\r\n");
  struct Case {
    const char* name;
    String file;
    const Bytes* bytes;
    bool locked;
    std::int32_t result;
    String message;
  };
  const Case cases[] = {
      {"QTCFG.INI", kTarvex + u"QTCFG.INI", &pointer, false, kErrPointerFileUnreadable,
       T(946) + u"\rThe file size exceeds the limit allowed and cannot be saved."},
      {"NORVACONNECT.INI", kConnectionFile, &connection, false, kErrPointerFileUnreadable,
       T(946) + u"\r" + kConnectionFile + u" is larger than 1048576 bytes, the size limit of an INI file."},
      {"NORVACONNECT.INI locked", kConnectionFile, nullptr, true, kErrNoUncName, T(944)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine per case, so the oversized or locked file of one case is gone in the next.
    MemoryMachine m;
    ScopedPlatform use(m);
    ResetState();
    m.AddRemoteShare(u"SRV", u"NORVA");
    m.WriteTextFile(kTarvex + u"QTCFG.INI", "[QTCONFIG]\nExpectedUNCpath=\\\\SRV\\NORVA\nConfigurationFile=T.CFG\n");
    m.WriteTextFile(kTarvex + u"T.CFG", "x");
    m.WriteTextFile(kConnectionFile, "[NorvaAppdataShare]\nUNCname=\\\\SRV\\NORVA\n");
    if (c.bytes) {
      ASSERT_TRUE(m.WriteBytes(c.file, *c.bytes));
    }
    Handle holder = 0;
    if (c.locked) {
      // Opened for reading and writing with share mode 0, so the library's open fails.
      ASSERT_EQ(m.OpenFile(c.file, kGenericRead | kGenericWrite, 0, Disposition::OpenExisting, holder), kOk);
    }
    const Handle lib = m.RegisterLibrary(u"QV9REG.DLL", {}, LibraryStrings());
    std::uint32_t error = 0;
    ASSERT_EQ(m.LoadLibrary(u"QV9REG.DLL", error), lib);
    NadBuffers b;
    EXPECT_EQ(QvGetNad(b.tarvex.p(), b.netBin.p(), b.root.p(), b.connectIni.p(), b.configFile.p(), b.message.p(), 1,
                       lib),
              c.result);
    EXPECT_EQ(b.message.str(), c.message);
    // Buffer 4 holds the connection file's path in all three cases.
    EXPECT_EQ(b.connectIni.str(), kConnectionFile);
    EXPECT_TRUE(b.tarvex.Untouched());
    // Closed before counting, so the count covers only handles the library left open.
    if (holder) m.CloseHandle(holder);
    EXPECT_EQ(m.OpenFileCount(), 0u);
  }
  ResetState();
}

// Values in quotes are read without them, as Windows reads them.
TEST_F(Locator, NadReadsQuotedValues) {
  // UNCname is in double quotes, ExpectedUNCpath in double quotes and ConfigurationFile in single
  // quotes; each is read without its quotes.
  Connect(u"\"\\\\SRV\\NORVA\"");
  Write(kTarvex + u"QTCFG.INI", u"[QTCONFIG]\r\nExpectedUNCpath=\"\\\\SRV\\NORVA\"\r\nConfigurationFile='TARVEX.CFG'\r\n");
  NadBuffers b;
  EXPECT_EQ(Nad(b), 0) << ToUtf8(b.message.str());
  EXPECT_EQ(b.root.str(), kRoot);
  EXPECT_EQ(b.configFile.str(), kConfigFile);
}

// The suite-INI path in buffer 2 is the caller's whole string, however long.
TEST_F(LocatorCfg, ReadsTheCallersWholeSuiteIniPath) {
  // A suite INI path of 3 + 300 + 12 = 315 characters. The buffer is sized path.size() + 1, so the
  // terminator is its last character, and the path is read whole, not cut to 255.
  const String folder = u"D:\\" + String(300, u'L');
  Write(folder + u"\\VELMORA.INI", u"[VelmoraServer]\r\nDirectory=D:\\NORVA\r\n");
  Write(u"D:\\NORVA\\QTCFG.INI", u"[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\n");
  CfgBuffers b;
  const String path = folder + u"\\VELMORA.INI";
  b.suiteIni = Buffer(path.size() + 1, path);
  EXPECT_EQ(Cfg(b), 0);
  EXPECT_EQ(b.server.str(), u"D:\\NORVA\\");
  EXPECT_EQ(b.serverMatch, 1);
}

// ------------------------------------------------------------ QVGETERM, QVREGVER

TEST_F(Locator, TermReadsTheCallingProgramsOwnStrings) {
  // QVGETTERM reads the calling program's strings, not the library's. A negative number reads as
  // its absolute value; size 3 gives "He" and a terminator, size 1 only a terminator, and size 0
  // writes nothing.
  m_.SetProgramStrings({{20001, u"Hello"}});
  struct Case {
    std::int32_t number, size;
    const char16_t* expected;
  } cases[] = {
      {20001, 256, u"Hello"}, {-20001, 256, u"Hello"}, {20001, 3, u"He"},
      {20001, 1, u""},        {99999, 256, u""},       {990, 256, u""},  // the library's texts are not the program's
      // 85537 is 20001 + 65536: numbers beyond 16 bits have no string.
      {85537, 256, u""},      {-85537, 256, u""},      {INT32_MIN, 256, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Buffer text(256);
    QvGetTerm(text.p(), c.number, c.size);
    EXPECT_EQ(text.str(), c.expected);
  }
  Buffer untouched(16);
  QvGetTerm(untouched.p(), 20001, 0);
  EXPECT_TRUE(untouched.Untouched());
}

// QvRegVer returns 3 for each argument tried, and the build's version string is pinned.
TEST(LocatorVersion, RegVerIsAlwaysThree) {
  for (std::int32_t v : {0, 3, 4, -1}) EXPECT_EQ(QvRegVer(v), 3);
  EXPECT_EQ(ToUtf8(Build().version), "9.1.0.379");
}

}  // namespace
