// QV9REG.DLL through the real Win32 API, bound exactly as a suite program
// binds it: LoadLibraryW("QV9REG.DLL") and GetProcAddress by the exports'
// names. The application-data area is the share \\QVLOCSRV\NORVA of the
// test prefix, staged here; each case points NorvaConnectIniPath at its own
// connection file in the temporary folder. Machine-wide, the suite sets
// Island and the library's diagnostic switch to 0 for its run.
//
// Run with --dialog-child, the program is the child of the dialog case: one
// failing QVGETNAD with the dialog allowed, which must not return.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "locator/qv9reg.h"
#include "tests/win32/machine_state.h"

// Declared with C linkage; the binding case expects it to return 1.
extern "C" int qv9reg_header_is_c(void);

namespace {

// Each Buffer keeps kGuardChars of kGuard behind its documented size, and any other value there
// after a call means the library wrote past that size; kFill marks the unwritten rest of the
// buffer in front of the guards.
constexpr wchar_t kGuard = 0xBEEF;
constexpr wchar_t kFill = L'#';
constexpr std::size_t kGuardChars = 32;
// The dialog case finds the child's message box by this exact title, and the binding case expects
// the library's string 990 to equal it.
constexpr wchar_t kTitle[] = L"Velmora Configuration Error";
// The share root with its trailing backslash; SetUpTestSuite stages every folder under it, and the
// cases compare returned folders against kRoot plus a subfolder.
const std::wstring kRoot = L"\\\\QVLOCSRV\\NORVA\\";

// The loaded module and one pointer per export; a pointer stays null when GetProcAddress finds no
// export of that name, and all of them stay null when the load fails.
struct Library {
  HMODULE module = nullptr;
  QVGETNAD_FN nad = nullptr;
  QVGETINI_FN ini = nullptr;
  QVGETCFG_FN cfg = nullptr;
  QVGETERM_FN term = nullptr;
  QVREGVER_FN ver = nullptr;
};

// Converts GetProcAddress's FARPROC to the export's typedef by way of void(*)(), so the cast stays
// between function pointer types.
template <typename F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Loads the library once, on first use, through a function-local static, so every case and the
// dialog child share one module handle; if LoadLibraryW fails, the module stays null and SetUp
// reports GetLastError.
const Library& Lib() {
  static const Library lib = [] {
    Library l;
    l.module = LoadLibraryW(L"QV9REG.DLL");
    if (!l.module) return l;
    l.nad = Bind<QVGETNAD_FN>(l.module, "QVGETNAD");
    l.ini = Bind<QVGETINI_FN>(l.module, "QVGETINI");
    l.cfg = Bind<QVGETCFG_FN>(l.module, "QVGETCFG");
    l.term = Bind<QVGETERM_FN>(l.module, "QVGETERM");
    l.ver = Bind<QVREGVER_FN>(l.module, "QVREGVER");
    return l;
  }();
  return lib;
}

// The library's own message text, from its string-table resource.
std::wstring LibText(UINT id) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a read-only pointer into the resource itself and
  // returns the string's length; that text is not null-terminated, so n bounds the copy, and a
  // missing id gives an empty string.
  const int n = LoadStringW(Lib().module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

// A caller's buffer of the documented size with guard characters behind it.
class Buffer {
 public:
  // Layout: chars characters of kFill, then the guards, with the initial text and its terminator
  // at the front; for chars 8 and "ab" that is a, b, 0, five '#', then 32 guards. initial_ keeps
  // this whole state, guards included, for Untouched.
  explicit Buffer(std::size_t chars, const std::wstring& initial = L"")
      : chars_(chars), data_(chars + kGuardChars, kGuard) {
    std::fill_n(data_.begin(), chars, kFill);
    std::copy(initial.begin(), initial.end(), data_.begin());
    data_[initial.size()] = 0;
    initial_ = data_;
  }
  QVCHAR* p() { return data_.data(); }
  // Looks for the terminator only within the documented size, so a library that fills every
  // character without a 0 yields "<unterminated>" rather than text read from the guards.
  std::wstring str() const {
    const auto end = std::find(data_.begin(), data_.begin() + chars_, L'\0');
    return end == data_.begin() + chars_ ? std::wstring(L"<unterminated>") : std::wstring(data_.begin(), end);
  }
  bool GuardIntact() const {
    return std::all_of(data_.begin() + chars_, data_.end(), [](wchar_t c) { return c == kGuard; });
  }
  bool Untouched() const { return data_ == initial_; }

 private:
  std::size_t chars_;
  std::vector<wchar_t> data_;
  std::vector<wchar_t> initial_;
};

// Keeps ASCII and turns every other character into '?', so staged INI text and paths must be ASCII
// to be written as given.
std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// CreateDirectoryW makes one level per call, so each parent is made in order; a failure, such as a
// folder that already exists, is ignored.
void MakeFolders(const std::wstring& folder) {
  // Every prefix that ends at a backslash, past the drive or the share root.
  const std::size_t start = folder.rfind(L"\\\\", 0) == 0 ? folder.find(L'\\', folder.find(L'\\', 2) + 1) + 1 : 3;
  for (std::size_t at = folder.find(L'\\', start); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  // The last component has no backslash after it; with a trailing backslash the loop has already
  // made it, and this call's failure is ignored.
  CreateDirectoryW(folder.c_str(), nullptr);
}

// CREATE_ALWAYS replaces any earlier file with exactly these bytes; ASSERT_NE returns only from
// this helper, so its caller goes on after a failed open.
void WriteText(const std::wstring& path, const std::string& text) {
  MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(path) << " error " << GetLastError();
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Writes QTCFG.INI with a [QTCONFIG] section into the given folder; an empty expected path or
// configuration name leaves that key out, which the NOEXPECTED and NONAME folders rely on.
void Pointer(const std::wstring& tarvex, const std::wstring& expected, const std::wstring& configName) {
  std::string text = "[QTCONFIG]\r\n";
  if (!expected.empty()) text += "ExpectedUNCpath=" + Narrow(expected) + "\r\n";
  if (!configName.empty()) text += "ConfigurationFile=" + Narrow(configName) + "\r\n";
  WriteText(tarvex + L"QTCFG.INI", text);
}

// GetTempPathW's result ends with a backslash, so the folder name is appended directly; every
// connection file lives under this one folder.
std::wstring TempFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::wstring(path, n) + L"qv9reg-wine-test\\";
}

// Writes a connection file for this case and points NorvaConnectIniPath at
// it; an empty UNC name writes the section without the key.
std::wstring Connect(const std::wstring& caseName, const std::wstring& uncName) {
  // Each case gets its own subfolder. The environment variable is process-wide and keeps this path
  // until the next Connect or explicit set.
  const std::wstring path = TempFolder() + caseName + L"\\NORVACONNECT.INI";
  WriteText(path, "[NorvaAppdataShare]\r\n" + (uncName.empty() ? std::string() : "UNCname=" + Narrow(uncName) + "\r\n"));
  SetEnvironmentVariableW(L"NorvaConnectIniPath", path.c_str());
  return path;
}

// One Buffer of the header's documented size per QVGETNAD output; message starts as "old text" so
// a case can see whether the call wrote it.
struct NadBuffers {
  Buffer tarvex{QV9REG_PATH_CHARS}, netBin{QV9REG_PATH_CHARS}, root{QV9REG_PATH_CHARS};
  Buffer connectIni{QV9REG_PATH_CHARS}, configFile{QV9REG_PATH_CHARS};
  Buffer message{QV9REG_MESSAGE_CHARS, L"old text"};
  // noDialog defaults to 1, so failures return their code; only RunDialogChild passes 0.
  int Call(unsigned char noDialog = 1) {
    return Lib().nad(tarvex.p(), netBin.p(), root.p(), connectIni.p(), configFile.p(), message.p(), noDialog,
                     Lib().module);
  }
  bool GuardsIntact() const {
    return tarvex.GuardIntact() && netBin.GuardIntact() && root.GuardIntact() && connectIni.GuardIntact() &&
           configFile.GuardIntact() && message.GuardIntact();
  }
};

class LocatorWine : public ::testing::Test {
 protected:
  // The cases expect a machine that is no island (a local UNC name fails
  // with -945) and the library's diagnostics off. Other test programs set
  // both (they share the prefix's registry and hold the same resource
  // lock), so they are set here and put back afterwards.
  static qvtest::RegistryGuard*& Machine() {
    static qvtest::RegistryGuard* guard = nullptr;
    return guard;
  }
  static void SetUpTestSuite() {
    Machine() = new qvtest::RegistryGuard;
    Machine()->SetDword(HKEY_LOCAL_MACHINE, L"Software\\Norva\\NORVACONNECT", L"Island", 0);
    Machine()->SetDword(HKEY_LOCAL_MACHINE, L"Software\\Norva\\QTTRACE", L"QV9REG", 0);
    // Share layout the cases read: TARVEX with its pointer and configuration file, NETBIN, and
    // under CASES one folder per failure, each with a QTCFG.INI shaped to give one result code.
    Pointer(kRoot + L"TARVEX\\", L"\\\\qvlocsrv\\norva", L"TARVEX.CFG");
    WriteText(kRoot + L"TARVEX\\TARVEX.CFG", "$request_dir x\r\n");
    MakeFolders(kRoot + L"NETBIN");
    DeleteFileW((kRoot + L"QVLINK.INI").c_str());
    const std::wstring cases = kRoot + L"CASES\\";
    Pointer(cases + L"MISMATCH\\TARVEX\\", L"\\\\ELSEWHERE\\NORVA", L"TARVEX.CFG");
    // A 3000-character expected path, far longer than the message buffer, so the -948 message
    // built from it must be cut.
    Pointer(cases + L"LONGMSG\\TARVEX\\", L"\\\\ELSEWHERE\\" + std::wstring(3000, L'N'), L"TARVEX.CFG");
    Pointer(cases + L"NOEXPECTED\\TARVEX\\", L"", L"TARVEX.CFG");
    Pointer(cases + L"NONAME\\TARVEX\\", cases + L"NONAME", L"");
    Pointer(cases + L"NOCFG\\TARVEX\\", cases + L"NOCFG", L"MISSING.CFG");
    // MISSING.CFG is named by the pointer but does not exist, which gives -950.
    DeleteFileW((cases + L"NOCFG\\TARVEX\\MISSING.CFG").c_str());
    MakeFolders(cases + L"EMPTY");
    // A 264-character file name makes the full configuration path longer than the 255-character
    // limit the long-path case checks.
    Pointer(cases + L"LONGCFG\\TARVEX\\", cases + L"LONGCFG", std::wstring(260, L'C') + L".CFG");
    Pointer(kRoot + L"SERVER\\", L"\\\\QVLOCSRV\\NORVA", L"");
    // The QVGETCFG case points VelmoraIniPath into this folder and expects the SERVER folder named
    // here back.
    WriteText(TempFolder() + L"VELMORA.INI", "[VelmoraServer]\r\nDirectory=\\\\QVLOCSRV\\NORVA\\SERVER\r\n");
  }
  static void TearDownTestSuite() {
    delete Machine();
    Machine() = nullptr;
  }
  void SetUp() override {
    // VelmoraIniPath is cleared so each case starts without it; the INI cases set their own.
    ASSERT_NE(Lib().module, nullptr) << "QV9REG.DLL not loaded, error " << GetLastError();
    SetEnvironmentVariableW(L"VelmoraIniPath", nullptr);
  }
};

// ------------------------------------------------------------ the error dialog

// The child: one failure with the dialog allowed. Returning at all is wrong.
int RunDialogChild() {
  // This folder is never created, so the call fails as the missing case does, and with noDialog 0
  // it shows the box the parent looks for.
  const std::wstring missing = TempFolder() + L"nowhere\\NORVACONNECT.INI";
  SetEnvironmentVariableW(L"NorvaConnectIniPath", missing.c_str());
  // 3 when the export could not be bound and 2 when the call returned; the parent expects 1, so
  // either value fails the case.
  if (!Lib().nad) return 3;
  NadBuffers b;
  b.Call(0);
  return 2;
}

// Passed through EnumWindows' LPARAM: pid is the child's process id, and found receives the
// matching window.
struct BoxSearch {
  DWORD pid;
  HWND found;
};

// Returning FALSE stops the enumeration at the first top-level window of the child's process that
// is titled kTitle.
BOOL CALLBACK FindChildBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  if (pid == search->pid && std::wcscmp(title, kTitle) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

TEST_F(LocatorWine, FailureWithDialogClosesByItselfAndEndsTheProcessWithExitCode1) {
  // The child is this same executable run with --dialog-child, which main sends to RunDialogChild.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --dialog-child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &child));
  // Only the process handle is kept, for the waits and the exit code.
  CloseHandle(child.hThread);

  // The box appears (this program never closes it) ...
  BoxSearch search{child.dwProcessId, nullptr};
  // Polls every 100 ms for at most 150 rounds, about 15 seconds; a child that exits first ends the
  // loop with found still null, which fails the next check.
  for (int i = 0; i < 150 && !search.found; ++i) {
    if (WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(FindChildBox, reinterpret_cast<LPARAM>(&search));
  }
  EXPECT_NE(search.found, nullptr) << "no dialog titled \"Velmora Configuration Error\"";
  if (search.found) {
    wchar_t text[4096] = {};
    GetDlgItemTextW(search.found, 0xFFFF, text, 4096);  // the message box's text control
    const std::wstring shown(text);
    // The box must show the library's own message 943 together with the countdown note.
    EXPECT_NE(shown.find(LibText(943)), std::wstring::npos);
    EXPECT_NE(shown.find(L"(This dialog will close after 20 seconds; or when you click OK)"), std::wstring::npos);
  }
  // ... and the child ends by itself once it has closed. A child that does
  // not is ended here, so that the case fails now and leaves nothing running.
  if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
    // The handle is closed before FAIL returns from the case, so nothing is left open or running.
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hProcess);
    FAIL() << "the dialog did not close by itself within 60 seconds; the child was ended";
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(child.hProcess, &exitCode);
  // RunDialogChild can only return 2 or 3, so exit code 1 shows that the process was ended inside
  // the call after the box closed.
  EXPECT_EQ(exitCode, 1u);
  CloseHandle(child.hProcess);
}

// ------------------------------------------------------------ binding

TEST_F(LocatorWine, ExportsBindByTheirUndecoratedNames) {
  const Library& lib = Lib();
  EXPECT_NE(lib.nad, nullptr);
  EXPECT_NE(lib.ini, nullptr);
  EXPECT_NE(lib.cfg, nullptr);
  EXPECT_NE(lib.term, nullptr);
  ASSERT_NE(lib.ver, nullptr);
  // The version export answers 3 for both numbers given here.
  EXPECT_EQ(lib.ver(3), 3);
  EXPECT_EQ(lib.ver(7), 3);
  EXPECT_EQ(qv9reg_header_is_c(), 1);
  EXPECT_EQ(LibText(990), kTitle);
}

// ------------------------------------------------------------ QVGETNAD

TEST_F(LocatorWine, NadLocatesTheShare) {
  const std::wstring connection = Connect(L"ok", L"\\\\QVLOCSRV\\NORVA");
  NadBuffers b;
  EXPECT_EQ(b.Call(), 0) << Narrow(b.message.str());
  EXPECT_EQ(b.tarvex.str(), kRoot + L"TARVEX\\");
  EXPECT_EQ(b.netBin.str(), kRoot + L"NETBIN\\");
  EXPECT_EQ(b.root.str(), kRoot);
  EXPECT_EQ(b.connectIni.str(), connection);
  EXPECT_EQ(b.configFile.str(), kRoot + L"TARVEX\\TARVEX.CFG");
  EXPECT_EQ(b.message.str(), L"");
  EXPECT_TRUE(b.GuardsIntact());

  // Untouched compares against the state from construction, so message must still read "old text"
  // after this successful call with the dialog allowed.
  NadBuffers guarded;
  guarded.tarvex = Buffer(QV9REG_PATH_CHARS, L"X:\\KEEP\\");
  EXPECT_EQ(guarded.Call(0), 0);
  EXPECT_TRUE(guarded.message.Untouched() && guarded.root.Untouched() && guarded.connectIni.Untouched());
}

TEST_F(LocatorWine, NadFailuresReturnTheirCodeAndMessage) {
  struct Case {
    const wchar_t* name;
    std::wstring uncName;  // empty: no UNCname; nullptr-like "-" : no connection file
    int result;
  } cases[] = {
      {L"missing", L"-", -943},
      {L"nokey", L"", -944},
      {L"drive", L"C:\\DATA", -945},
      {L"empty", kRoot + L"CASES\\EMPTY", -946},
      {L"noexpected", kRoot + L"CASES\\NOEXPECTED", -947},
      {L"mismatch", kRoot + L"CASES\\MISMATCH", -948},
      {L"noname", kRoot + L"CASES\\NONAME", -949},
      {L"nocfg", kRoot + L"CASES\\NOCFG", -950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    std::wstring connection;
    // "-" stands for no connection file at all: the path lies in a folder that is never created.
    if (c.uncName == L"-") {
      connection = TempFolder() + L"missing\\NORVACONNECT.INI";
      SetEnvironmentVariableW(L"NorvaConnectIniPath", connection.c_str());
    } else {
      connection = Connect(c.name, c.uncName);
    }
    NadBuffers b;
    EXPECT_EQ(b.Call(), c.result);
    const std::wstring message = b.message.str();
    // Each code's message is the library string whose id is the code's absolute value, e.g. -944
    // gives string 944.
    const std::wstring table = LibText(static_cast<UINT>(-c.result));
    ASSERT_FALSE(table.empty());
    // -946 adds the system's description after a CR, and -948 adds both paths in <B> tags; every
    // other code gives the table text alone.
    if (c.result == -946) {
      EXPECT_EQ(message.substr(0, table.size() + 1), table + L"\r");
      EXPECT_GT(message.size(), table.size() + 1);  // the system's description
    } else if (c.result == -948) {
      EXPECT_EQ(message.substr(0, table.size()), table);
      EXPECT_NE(message.find(L"<B>\\\\ELSEWHERE\\NORVA\\</B>"), std::wstring::npos);
      EXPECT_NE(message.find(L"<B>" + kRoot + L"CASES\\MISMATCH\\</B>"), std::wstring::npos);
    } else {
      EXPECT_EQ(message, table);
    }
    // Failing calls still fill connectIni with the path they used.
    EXPECT_EQ(b.connectIni.str(), connection);
    if (c.result == -950) {
      EXPECT_EQ(b.configFile.str(), kRoot + L"CASES\\NOCFG\\TARVEX\\MISSING.CFG");
    }
    // On failure the folder outputs keep their constructed state: an empty string followed by
    // kFill.
    EXPECT_TRUE(b.tarvex.Untouched() && b.netBin.Untouched() && b.root.Untouched());
    EXPECT_TRUE(b.GuardsIntact());
  }
}

TEST_F(LocatorWine, NadNeverWritesPastTheDocumentedBufferSizes) {
  Connect(L"longmsg", kRoot + L"CASES\\LONGMSG");
  NadBuffers mismatch;
  EXPECT_EQ(mismatch.Call(), -948);
  // The 3000-character path fills the message to exactly QV9REG_MESSAGE_CHARS - 1 characters plus
  // its terminator, and the guards show nothing went further.
  EXPECT_EQ(mismatch.message.str().size(), static_cast<std::size_t>(QV9REG_MESSAGE_CHARS - 1));
  EXPECT_TRUE(mismatch.GuardsIntact());

  // The configuration file's path is never handed out cut: -950 with the
  // whole path and the limit, the buffer holding the first 255 characters.
  Connect(L"longcfg", kRoot + L"CASES\\LONGCFG");
  NadBuffers longConfig;
  EXPECT_EQ(longConfig.Call(), -950);
  const std::wstring configPath = kRoot + L"CASES\\LONGCFG\\TARVEX\\" + std::wstring(260, L'C') + L".CFG";
  EXPECT_EQ(longConfig.message.str(), LibText(950) + L"\r" + configPath + L"\rThe path is " +
                                          std::to_wstring(configPath.size()) +
                                          L" characters long; the limit is 255 characters.");
  EXPECT_EQ(longConfig.configFile.str(), configPath.substr(0, QV9REG_PATH_CHARS - 1));
  EXPECT_TRUE(longConfig.tarvex.Untouched() && longConfig.root.Untouched());
  EXPECT_TRUE(longConfig.GuardsIntact());

  // A 400-character path that is longer than the buffer: the missing file still gives -943, and
  // connectIni holds only its first QV9REG_PATH_CHARS - 1 characters.
  const std::wstring longPath = L"C:\\" + std::wstring(400, L'P') + L"\\NORVACONNECT.INI";
  SetEnvironmentVariableW(L"NorvaConnectIniPath", longPath.c_str());
  NadBuffers missing;
  EXPECT_EQ(missing.Call(), -943);
  EXPECT_EQ(missing.connectIni.str(), longPath.substr(0, QV9REG_PATH_CHARS - 1));
  EXPECT_TRUE(missing.GuardsIntact());
}

// A connection file over the size limit of an INI file is -946 naming the
// file and the limit; one locked by another program reads as empty: -944.
TEST_F(LocatorWine, NadTellsAnOversizedConnectionFileFromALockedOne) {
  const std::wstring connection = Connect(L"huge", kRoot);
  std::string huge = "[NorvaAppdataShare]\r\nUNCname=" + Narrow(kRoot) + "\r\n";
  // Spaces pad the file to 1048577 bytes, one past 1024 * 1024 and the smallest size over the
  // limit.
  huge.resize(1024 * 1024 + 1, ' ');
  WriteText(connection, huge);
  NadBuffers oversized;
  EXPECT_EQ(oversized.Call(), -946);
  EXPECT_EQ(oversized.message.str(),
            LibText(946) + L"\r" + connection + L" is larger than 1048576 bytes, the size limit of an INI file.");
  EXPECT_TRUE(oversized.tarvex.Untouched() && oversized.GuardsIntact());

  const std::wstring lockedFile = Connect(L"locked", kRoot);
  // Share mode 0 keeps the file from being opened by anyone else until the handle closes, so the
  // call runs while it is held.
  HANDLE holder = CreateFileW(lockedFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  NadBuffers locked;
  EXPECT_EQ(locked.Call(), -944);
  EXPECT_EQ(locked.message.str(), LibText(944));
  CloseHandle(holder);
}

// ------------------------------------------------------------ QVGETINI, QVGETCFG

// VelmoraIniPath's folder as written, then "\VELMORA.INI"; a bare name
// stays relative.
TEST_F(LocatorWine, IniKeepsTheFolderOfVelmoraIniPath) {
  struct Case {
    const wchar_t* env;
    const wchar_t* expected;
  } cases[] = {
      {L"\\velmora.ini", L"\\VELMORA.INI"},
      {L"/velmora.ini", L"\\VELMORA.INI"},
      {L"E:/CFG/velmora.ini", L"E:/CFG\\VELMORA.INI"},
      {L"E:\\CFG\\velmora.ini", L"E:\\CFG\\VELMORA.INI"},
      {L"velmora.ini", L"VELMORA.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.env));
    SetEnvironmentVariableW(L"VelmoraIniPath", c.env);
    Buffer path(QV9REG_PATH_CHARS), message(QV9REG_MESSAGE_CHARS);
    // With an empty string as the second argument, the path buffer is filled from VelmoraIniPath.
    EXPECT_EQ(Lib().ini(path.p(), L"", message.p(), 1, Lib().module), 0);
    EXPECT_EQ(path.str(), c.expected);
  }
}

TEST_F(LocatorWine, IniAndCfgFindTheSuiteIniAndTheServerFolder) {
  Connect(L"ok", L"\\\\QVLOCSRV\\NORVA\\");
  const std::wstring temp = TempFolder();
  const std::wstring env = temp + L"velmora.ini";
  SetEnvironmentVariableW(L"VelmoraIniPath", env.c_str());

  Buffer iniPath(QV9REG_PATH_CHARS), iniMessage(QV9REG_MESSAGE_CHARS, L"old");
  EXPECT_EQ(Lib().ini(iniPath.p(), L"", iniMessage.p(), 1, Lib().module), 0);
  EXPECT_EQ(iniPath.str(), temp + L"VELMORA.INI");
  EXPECT_EQ(iniMessage.str(), L"");
  Buffer kept(QV9REG_PATH_CHARS, L"Q:\\MINE.INI");
  // With nullptr as the second argument and a preset path, the path buffer must stay as it was.
  EXPECT_EQ(Lib().ini(kept.p(), nullptr, iniMessage.p(), 1, Lib().module), 0);
  EXPECT_TRUE(kept.Untouched());

  Buffer configFile(QV9REG_PATH_CHARS), suiteIni(QV9REG_PATH_CHARS), tarvex(QV9REG_PATH_CHARS),
      server(QV9REG_PATH_CHARS), netBin(QV9REG_PATH_CHARS), root(QV9REG_PATH_CHARS),
      message(QV9REG_MESSAGE_CHARS, L"junk");
  // Start values the call must change: match goes from 7 to 1 on success and reserved from 0xFF to
  // 0.
  unsigned char match = 7, reserved = 0xFF;
  EXPECT_EQ(Lib().cfg(configFile.p(), suiteIni.p(), tarvex.p(), server.p(), netBin.p(), root.p(), &match, &reserved,
                      message.p(), 1, Lib().module),
            0)
      << Narrow(message.str());
  EXPECT_EQ(configFile.str(), kRoot + L"TARVEX\\TARVEX.CFG");
  EXPECT_EQ(suiteIni.str(), temp + L"VELMORA.INI");
  EXPECT_EQ(tarvex.str(), kRoot + L"TARVEX\\");
  EXPECT_EQ(server.str(), kRoot + L"SERVER\\");
  EXPECT_EQ(netBin.str(), kRoot + L"NETBIN\\");
  EXPECT_EQ(root.str(), kRoot);
  EXPECT_EQ(match, 1);
  EXPECT_EQ(reserved, 0);
  EXPECT_EQ(message.str(), L"");
  for (const Buffer* b : {&configFile, &suiteIni, &tarvex, &server, &netBin, &root, &message})
    EXPECT_TRUE(b->GuardIntact());

  // A failure: the message, and the suite INI, server folder and match byte alone.
  Connect(L"nocfg", kRoot + L"CASES\\NOCFG");
  Buffer failedIni(QV9REG_PATH_CHARS), failedServer(QV9REG_PATH_CHARS, L"S:\\"),
      failedMessage(QV9REG_MESSAGE_CHARS);
  // Reset before the failing call: match must stay 7 while reserved is still set to 0.
  match = 7;
  reserved = 0xFF;
  EXPECT_EQ(Lib().cfg(configFile.p(), failedIni.p(), tarvex.p(), failedServer.p(), netBin.p(), root.p(), &match,
                      &reserved, failedMessage.p(), 1, Lib().module),
            -950);
  EXPECT_EQ(failedMessage.str(), LibText(950));
  EXPECT_TRUE(failedIni.Untouched() && failedServer.Untouched());
  EXPECT_EQ(match, 7);
  EXPECT_EQ(reserved, 0);
}

// ------------------------------------------------------------ QVGETERM

TEST_F(LocatorWine, TermReadsThisProgramsOwnStringTable) {
  struct Case {
    int number, size;
    const wchar_t* expected;
  } cases[] = {
      {20001, 256, L"Locator test text"}, {-20001, 256, L"Locator test text"}, {20001, 8, L"Locator"},
      {20001, 1, L""},                    {20002, 256, L""},
      {990, 256, L""},  // the library's table is not this program's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Buffer text(256);
    // The size argument, not the Buffer's 256, limits the write: with 8, "Locator" and its
    // terminator fill exactly 8 characters, and with 1 only the terminator fits.
    Lib().term(text.p(), c.number, c.size);
    EXPECT_EQ(text.str(), c.expected);
    EXPECT_TRUE(text.GuardIntact());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The switch is checked before gtest reads the arguments, so the child runs RunDialogChild and
  // no test.
  if (argc > 1 && std::strcmp(argv[1], "--dialog-child") == 0) return RunDialogChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
