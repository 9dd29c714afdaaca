// NORVACONNECT.exe and its message dialog on the real Win32 API (Wine):
// the program started from the share \\SRV\NORVA, its dialogs read from
// outside through window messages, pictures of the dialogs kept under
// build/.../artifacts/, and the dialog window's behaviour in this process.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "dialog_watch.h"
#include "tests/win32/abandon_dialog.h"
#include "tests/win32/machine_state.h"
#include "platform/seam.h"
#include "resources/string_tables.h"

using qv::platform::DialogRequest;

namespace {

// The share root keeps its trailing backslash, so names are appended directly: kShare + L"TARVEX"
// gives \\SRV\NORVA\TARVEX.
const std::wstring kShare = L"\\\\SRV\\NORVA\\";

// Widens each char16_t unit to a wchar_t. Both are 16-bit units on Windows, so surrogate pairs
// pass through unchanged as two units.
std::wstring Wide(const qv::String& s) { return std::wstring(s.begin(), s.end()); }

// A dialog shows its message with CR LF line breaks.
std::wstring AsShown(const qv::String& text) {
  // Each CR is expanded to CR LF and every other unit is copied as is. For example "a\rb" becomes
  // "a\r\nb", which is how the dialog's edit control reports the text.
  std::wstring out;
  for (char16_t c : text) {
    if (c == u'\r')
      out += L"\r\n";
    else
      out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::wstring ArtifactFolder() {
  // The artifacts folder sits beside the program folder, so the concatenation relies on
  // ProgramFolder ending in a backslash. CreateDirectoryW failing on an existing folder is
  // ignored, so every call returns the same path.
  std::wstring folder = qvtest::ProgramFolder() + L"..\\artifacts\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Deletes depth-first: each file is removed, each subfolder is emptied recursively, and then the
// folder itself goes. On a missing path FindFirstFileW fails, and only the final RemoveDirectoryW
// runs, which fails without effect.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // FindFirstFileW also lists "." and "..". Recursing into them would delete the parent
      // folder's contents or never end.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// Creates or truncates the file. A short write counts as failure, so the caller's ASSERT catches a
// partly written configuration.
bool WriteText(const std::wstring& path, const std::string& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(f);
  return ok;
}

// The share: NORVACONNECT.exe in its root, TARVEX with QTCFG.INI naming
// \\SRV\NORVA, and NETBIN when asked for.
void StageShare(bool withNetbin) {
  // Removes what an earlier run staged, so each test starts with only what it asks for. For
  // example, StageShare(false) must leave no NETBIN behind.
  RemoveTree(kShare + L"TARVEX");
  RemoveTree(kShare + L"NETBIN");
  DeleteFileW((kShare + L"QVLINK.INI").c_str());
  ASSERT_TRUE(CreateDirectoryW((kShare + L"TARVEX").c_str(), nullptr));
  ASSERT_TRUE(WriteText(kShare + L"TARVEX\\QTCFG.INI",
                        "[QTCONFIG]\r\nExpectedUNCpath=\\\\SRV\\NORVA\r\nConfigurationFile=TARVEX.CFG\r\n"));
  ASSERT_TRUE(WriteText(kShare + L"TARVEX\\TARVEX.CFG", "; test configuration\r\n$request_dir REQUEST\r\n"));
  if (withNetbin) {
    ASSERT_TRUE(CreateDirectoryW((kShare + L"NETBIN").c_str(), nullptr));
  }
  // The program is copied onto the share and started from there. FALSE lets the copy overwrite one
  // left by an earlier run.
  ASSERT_TRUE(CopyFileW((qvtest::ProgramFolder() + L"NORVACONNECT.exe").c_str(), (kShare + L"NORVACONNECT.exe").c_str(),
                        FALSE))
      << GetLastError();
  // The configuration reader loads the location library from beside the
  // program, as an administrator deploys them.
  ASSERT_TRUE(CopyFileW((qvtest::ProgramFolder() + L"QV9REG.DLL").c_str(), (kShare + L"QV9REG.DLL").c_str(), FALSE))
      << GetLastError();
}

std::wstring ReadRegText(HKEY root, const wchar_t* key, const wchar_t* value) {
  wchar_t buffer[1024] = {0};
  // The size is in bytes and holds back one character. Because the buffer starts zeroed, the text
  // always ends in a null.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  // Any failure, including an absent value or one not of type REG_SZ, yields the marker
  // "<missing>". The tests compare against this marker to check that a value was removed.
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"<missing>";
  return buffer;
}

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  // Reads at most 64 KiB in one call, then shrinks the string to the bytes received. A failed read
  // leaves got at 0 and gives an empty string, unlike "<missing>", which means the file could not
  // be opened.
  std::string data(65536, '\0');
  DWORD got = 0;
  ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(f);
  data.resize(got);
  return data;
}

std::wstring KnownPath(int csidl) {
  wchar_t path[MAX_PATH] = {0};
  // The result code is not checked. On failure the zeroed buffer gives an empty string.
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kEnvironment[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Both programs folders named in Shell Folders, each with a Velmora folder
// (the suite's installer creates it), and no shortcut yet.
std::vector<std::wstring> StageStartMenus(qvtest::RegistryGuard& registry) {
  std::vector<std::wstring> links;
  struct Menu {
    HKEY root;
    const wchar_t* value;
    int csidl;
  };
  // Stages both the machine-wide and the per-user programs folders. Each Shell Folders value is
  // written through the guard, so it is restored after the test.
  for (const Menu& m : {Menu{HKEY_LOCAL_MACHINE, L"Common Programs", CSIDL_COMMON_PROGRAMS},
                        Menu{HKEY_CURRENT_USER, L"Programs", CSIDL_PROGRAMS}}) {
    const std::wstring folder = KnownPath(m.csidl);
    registry.SetString(m.root, kShellFolders, m.value, folder);
    // A Velmora folder that already exists makes this call fail, and that failure is ignored.
    CreateDirectoryW((folder + L"\\Velmora").c_str(), nullptr);
    links.push_back(folder + L"\\Velmora\\Norva Application Data folder.lnk");
    // The shortcut is deleted first, so ReadLink later sees one the run created rather than one
    // left behind.
    DeleteFileW(links.back().c_str());
  }
  return links;
}

struct LinkSeen {
  std::wstring target, workingFolder, description, iconPath;
  // Starts at -1, so a shortcut that could not be read never matches the expected index 0.
  int icon = -1;
};

LinkSeen ReadLink(const std::wstring& path) {
  LinkSeen seen;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  // Each step runs only after the one before succeeds. A missing or unreadable file therefore
  // leaves every text field empty and icon at -1.
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        wchar_t text[1024];
        // The buffer is cleared before each getter, so a getter that fails yields an empty string
        // instead of the previous field's text.
        text[0] = 0;
        // SLGP_RAWPATH returns the target as stored, without expanding environment strings.
        link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
        seen.target = text;
        text[0] = 0;
        link->GetWorkingDirectory(text, 1024);
        seen.workingFolder = text;
        text[0] = 0;
        link->GetDescription(text, 1024);
        seen.description = text;
        text[0] = 0;
        link->GetIconLocation(text, 1024, &seen.icon);
        seen.iconPath = text;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return seen;
}

struct ProgramRun {
  qvtest::DialogSeen dialog;
  // Starts at 0xFFFFFFFF, which no test expects, so a run that never started cannot pass an
  // exit-code check.
  DWORD exitCode = 0xFFFFFFFF;
  bool ended = false;
};

// Starts \\SRV\NORVA\NORVACONNECT.exe with the arguments, reads the first
// dialog it shows, takes its picture and waits, without touching anything,
// for the program to end by itself.
ProgramRun RunFromShare(const std::wstring& arguments, const std::wstring& picture) {
  ProgramRun run;
  // The UNC path is quoted so that it stays the first token of the command line.
  std::wstring commandLine = L"\"" + kShare + L"NORVACONNECT.exe\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return run;
  }
  // Only the process handle is waited on; the thread handle is not needed.
  CloseHandle(pi.hThread);
  HWND dialog = nullptr;
  // Polls up to 300 times at 100 ms each, about 30 seconds. The loop stops early if the process
  // ends first; dialog then stays null and the caller's ASSERT reports it.
  for (int i = 0; i < 300 && !dialog; ++i) {
    if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
    dialog = qvtest::FindProcessDialog(pi.dwProcessId, L"  NORVACONNECT");
  }
  if (dialog) {
    Sleep(300);  // painted
    run.dialog = qvtest::ReadDialog(dialog);
    EXPECT_TRUE(qvtest::CaptureWindow(dialog, ArtifactFolder() + picture));
  }
  // Nothing here touches the dialog, so ended is true only if the program closed it and exited by
  // itself within 30 seconds.
  run.ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  // A process still running is ended with code 99 so it does not outlive the test. exitCode was
  // read before this and holds STILL_ACTIVE (259).
  if (!run.ended) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  return run;
}

TEST(NorvaConnectProgram, FailingIdentityCheckClosesItselfWithExitCodeOne) {
  // NETBIN is left out of the share for this case.
  StageShare(false);
  const ProgramRun run = RunFromShare(L"/q", L"connect-failure-error-ok.bmp");
  ASSERT_NE(run.dialog.window, nullptr) << "no dialog appeared";
  EXPECT_EQ(run.dialog.title, L"  NORVACONNECT: Error");
  EXPECT_EQ(run.dialog.message, AsShown(*qv::resources::ConnectText(64915)));
  EXPECT_EQ(run.dialog.detail, L"");
  EXPECT_EQ(run.dialog.buttons, (std::vector<std::wstring>{L"OK"}));
  EXPECT_TRUE(run.ended) << "the failure dialog did not close by itself";
  EXPECT_EQ(run.exitCode, 1u);
}

TEST(NorvaConnectProgram, PreparedShareIsConnectedAndRecorded) {
  StageShare(true);
  // Every value the run must write is set to an earlier connection's first
  // (so a run that wrote nothing cannot pass on what an earlier run left),
  // and all of them are put back afterwards.
  qvtest::RegistryGuard registry;
  const std::vector<std::wstring> links = StageStartMenus(registry);
  // An earlier value the run must overwrite; if the run wrote nothing, the check below would see
  // \\OLDSRV and fail.
  ASSERT_TRUE(registry.SetString(HKEY_LOCAL_MACHINE, kEnvironment, L"TarvexDir", L"\\\\OLDSRV\\NORVA\\TARVEX\\"));
  // Left over from an earlier connection to a local share: removed by the run.
  ASSERT_TRUE(registry.SetString(HKEY_LOCAL_MACHINE, kEnvironment, L"TarvexLocal", L"C:\\OLD\\"));
  ASSERT_TRUE(registry.SetString(HKEY_LOCAL_MACHINE, kEnvironment, L"TarvexDrive", L"C:"));
  for (const wchar_t* key : {L"Software\\Norva\\Installers\\Appdata", L"Software\\Norva\\Installers\\Netbin",
                             L"Software\\Norva\\Installers\\SharePath"})
    ASSERT_TRUE(registry.SetString(HKEY_CURRENT_USER, key, L"UNCname", L"\\\\OLDSRV\\NORVA\\"));
  const std::wstring ini = KnownPath(CSIDL_COMMON_APPDATA) + L"\\Norva\\NORVACONNECT.INI";
  const std::string expectedIni =
      "[NorvaAppdataShare]\r\nUNCname=\\\\SRV\\NORVA\\\r\n\r\n[DO_NOT_EDIT_OR_CHANGE_UNCname]\r\n\r\n"
      "Recreate_This_File_By_Running=\\\\servername\\NORVA\\NorvaConnect.exe\r\n";
  // The run writes it: one an earlier run left must not stand in for it.
  DeleteFileW(ini.c_str());

  // The second run reconnects over what the first wrote. It must give the same dialog, files,
  // values and shortcuts, so the same checks repeat.
  for (int runNumber = 1; runNumber <= 2; ++runNumber) {
    SCOPED_TRACE(runNumber == 1 ? "first run" : "second run");
    const ProgramRun run = RunFromShare(L"/q", runNumber == 1 ? L"connect-success-information.bmp" : L"connect-again.bmp");
    ASSERT_NE(run.dialog.window, nullptr) << "no dialog appeared";
    EXPECT_EQ(run.dialog.title, L"  NORVACONNECT: Information");
    EXPECT_EQ(run.dialog.message, L"Connected successfully to \\\\SRV\\NORVA\\");
    EXPECT_EQ(run.dialog.buttons, (std::vector<std::wstring>{L"OK"}));
    EXPECT_TRUE(run.ended) << "the success dialog did not close by itself";
    EXPECT_EQ(run.exitCode, 0u);

    EXPECT_EQ(ReadFileBytes(ini), expectedIni);
    EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, L"Software\\Norva\\Installers\\Appdata", L"UNCname"),
              L"\\\\SRV\\NORVA\\TARVEX\\");
    EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, L"Software\\Norva\\Installers\\Netbin", L"UNCname"),
              L"\\\\SRV\\NORVA\\NETBIN\\");
    EXPECT_EQ(ReadRegText(HKEY_CURRENT_USER, L"Software\\Norva\\Installers\\SharePath", L"UNCname"),
              L"\\\\SRV\\NORVA\\");
    EXPECT_EQ(ReadRegText(HKEY_LOCAL_MACHINE, kEnvironment, L"TarvexDir"), L"\\\\SRV\\NORVA\\TARVEX\\");
    // The run is expected to delete both values, which ReadRegText reports as "<missing>".
    EXPECT_EQ(ReadRegText(HKEY_LOCAL_MACHINE, kEnvironment, L"TarvexLocal"), L"<missing>");
    EXPECT_EQ(ReadRegText(HKEY_LOCAL_MACHINE, kEnvironment, L"TarvexDrive"), L"<missing>");
    for (const std::wstring& path : links) {
      SCOPED_TRACE(std::string(path.begin(), path.end()));
      const LinkSeen link = ReadLink(path);
      // The target and icon path have no trailing backslash, while the description's folder keeps
      // one.
      EXPECT_EQ(link.target, L"\\\\SRV\\NORVA\\TARVEX");
      EXPECT_EQ(link.workingFolder, L"\\\\SRV\\NORVA\\");
      EXPECT_EQ(link.description, L"Shows the \\\\SRV\\NORVA\\TARVEX\\ folder in Explorer");
      EXPECT_EQ(link.iconPath, L"\\\\SRV\\NORVA\\TARVEX");
      EXPECT_EQ(link.icon, 0);
    }
  }
}

// --------------------------------------------- the dialog in this process

// Shows the request; `act` runs on another thread once the dialog is up.
// When the dialog does not appear, or is still open 30 seconds after `act`,
// the helper gives up and ends it (a dialog without a countdown would wait
// for a user until the CTest time-out), and the case fails at once.
int ShowWith(const DialogRequest& request, const std::function<void(HWND)>& act) {
  // ShowWith sets done once ShowDialog returns. The helper checks it between sleeps, so it neither
  // acts on nor abandons a dialog that has already closed.
  std::atomic<bool> done{false};
  // Taken on the thread that runs ShowDialog, because AbandonDialog must reach that thread, not
  // the helper's.
  const DWORD dialogThread = GetCurrentThreadId();
  std::thread helper([&] {
    HWND dialog = nullptr;
    // Looks for the dialog by its title for up to 200 × 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && !dialog && !done; ++i, Sleep(50))
      dialog = qvtest::FindProcessDialog(GetCurrentProcessId(), Wide(request.title));
    if (done) return;
    if (!dialog) {
      ADD_FAILURE() << "the dialog did not appear; closing what is open";
    } else {
      // Gives the dialog time to finish painting before act reads or captures it.
      Sleep(300);
      act(dialog);
      // 600 × 50 ms gives the 30 seconds described above.
      for (int i = 0; i < 600 && !done; ++i) Sleep(50);
      if (done) return;
      ADD_FAILURE() << "the dialog was still open 30 seconds after the test's action; closing it";
    }
    // The predicate lets AbandonDialog stop as soon as ShowDialog has returned.
    qvtest::AbandonDialog(dialogThread, [&] { return !done; });
  });
  const int result = qv::platform::Current().ShowDialog(request);
  done = true;
  // The helper's lambda captures done, request and act by reference, so it must end before they go
  // out of scope.
  helper.join();
  qvtest::DiscardQuit();
  return result;
}

DialogRequest Request(const char16_t* title, std::uint8_t kind, std::uint16_t buttons, int seconds) {
  DialogRequest r;
  r.title = title;
  r.kind = kind;
  r.buttons = buttons;
  r.seconds = seconds;
  return r;
}

TEST(ConnectDialogWindow, QuestionWithRedCountdownAnswersNo) {
  // Buttons 1 | 2 give Yes and No, as checked below. No button is clicked, so the 7 (IDNO) can
  // only come from the dialog closing itself.
  DialogRequest r = Request(u"  NORVACONNECT: Error", 1, 1 | 2, -2);
  r.message = qv::Format(*qv::resources::ConnectText(64942), u"M:", u"M:", u"\\\\SRV");
  r.width = 600;
  const int result = ShowWith(r, [&](HWND dialog) {
    const qvtest::DialogSeen seen = qvtest::ReadDialog(dialog);
    EXPECT_EQ(seen.message, AsShown(r.message));
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"Yes", L"No"}));
    RECT outer;
    GetWindowRect(dialog, &outer);
    // The expected outer width scales the requested 600 by the DPI: at 96 DPI it stays 600, and at
    // 120 DPI it is 600 × 120 / 96 = 750.
    EXPECT_EQ(outer.right - outer.left, 600 * static_cast<int>(GetDeviceCaps(GetDC(dialog), LOGPIXELSY)) / 96);
    EXPECT_TRUE(qvtest::CaptureWindow(dialog, ArtifactFolder() + L"dialog-question-error-yesno.bmp"));
  });
  EXPECT_EQ(result, 7);
}

TEST(ConnectDialogWindow, ButtonsCloseBoxAndDetail) {
  struct Case {
    const char16_t* title;
    std::uint16_t buttons;
    int control;  // clicked; 0: the close box
    int expected;
  };
  // Expected results are the standard Win32 command IDs: IDYES 6, IDNO 7, IDHELP 9. The close box
  // gives IDCANCEL 2, even when only OK is shown.
  const Case cases[] = {
      {u"  qvtest: Yes", 1 | 2, 6, 6},
      {u"  qvtest: No", 1 | 2, 7, 7},
      {u"  qvtest: Help", 4 | 1024, 9, 9},
      {u"  qvtest: Close box", 1 | 2, 0, 2},
      {u"  qvtest: Close box of OK", 4, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
    DialogRequest r = Request(c.title, 3, c.buttons, 0);
    // Mixes a lone CR, a lone LF and a CR LF; the dialog must show each of them as CR LF.
    r.message = u"First line\rsecond line\nthird\r\nfourth";
    r.detail = u"Detail\rtext";
    const int result = ShowWith(r, [&](HWND dialog) {
      const qvtest::DialogSeen seen = qvtest::ReadDialog(dialog);
      EXPECT_EQ(seen.message, L"First line\r\nsecond line\r\nthird\r\nfourth");
      EXPECT_EQ(seen.detail, L"Detail\r\ntext");
      // Posting the click makes act return at once, while the dialog thread handles it. Control 0
      // sends SC_CLOSE, as the title bar's close button does.
      if (c.control)
        PostMessageW(GetDlgItem(dialog, c.control), BM_CLICK, 0, 0);
      else
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(result, c.expected);
  }
}

TEST(ConnectDialogWindow, GreenCountdownUnderOkClosesWithOk) {
  DialogRequest r = Request(u"  NORVACONNECT: Information", 2, 4, 1);
  r.message = u"Connected successfully to \\\\SRV\\NORVA\\";
  // Only OK is shown and act does nothing, so the 1 (IDOK) comes from the countdown closing the
  // dialog.
  EXPECT_EQ(ShowWith(r, [](HWND) {}), 1);
}

}  // namespace
