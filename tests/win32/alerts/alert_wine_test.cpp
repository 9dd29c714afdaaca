// Operator alerts through the real Win32 API: RunAndWait on real children,
// QV9REG.DLL loaded by name raising the EVENTLOG alert when QVGETNAD fails
// with diagnostics on, and the engine's flush request.
//
// The MAILPOST.exe stand-in (beside this program) records every run in the
// file named by QV_MAILPOST_LOG; QV_MAILPOST_EXIT, QV_MAILPOST_SECONDS and
// QV_MAILPOST_HANG tell it how to end.
#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "locator/qv9reg.h"
#include "platform/default_platform.h"
#include "platform/seam.h"
#include "platform/run_and_wait.h"
#include "trace/trace_files.h"
#include "tests/win32/machine_state.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::wstring(path, n);
}

std::u16string U(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

void Env(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

void SenderBehaves(const wchar_t* exitCode, const wchar_t* seconds, const wchar_t* hang) {
  Env(L"QV_MAILPOST_EXIT", exitCode);
  Env(L"QV_MAILPOST_SECONDS", seconds);
  Env(L"QV_MAILPOST_HANG", hang);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The records of the stand-in's log: one entry per run, its lines decoded.
std::wstring Decode(const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  std::wstring out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'{' && i + 1 < wide.size() && wide[i + 1] == L'{') {
      out += L'{';
      ++i;
    } else if (wide.compare(i, 3, L"{U+") == 0 && i + 7 < wide.size() && wide[i + 7] == L'}') {
      out += static_cast<wchar_t>(std::wcstoul(wide.substr(i + 3, 4).c_str(), nullptr, 16));
      i += 7;
    } else {
      out += wide[i];
    }
  }
  return out;
}

struct SenderRun {
  std::wstring commandLine;
  std::vector<std::wstring> elements;
};

std::vector<SenderRun> ReadLog(const std::wstring& path) {
  std::vector<SenderRun> runs;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return runs;
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::wstring line = Decode(bytes.substr(start, end - start));
    start = end + 2;
    if (line == L"== MAILPOST run") runs.emplace_back();
    else if (runs.empty()) continue;
    else if (line.rfind(L"command line: ", 0) == 0) runs.back().commandLine = line.substr(14);
    else if (line.rfind(L"element ", 0) == 0) runs.back().elements.push_back(line.substr(line.find(L": ") + 2));
  }
  return runs;
}

std::wstring Quoted(const std::wstring& text) {
  std::wstring q = L"\"";
  for (wchar_t c : text) {
    q += c;
    if (c == L'"') q += L'"';
  }
  return q + L"\"";
}

class SenderLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = TempFolder() + L"qv-mailpost-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log_.c_str());
    Env(L"QV_MAILPOST_LOG", log_.c_str());
    SenderBehaves(nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DeleteFileW(log_.c_str());
    Env(L"QV_MAILPOST_LOG", nullptr);
    SenderBehaves(nullptr, nullptr, nullptr);
  }
  std::wstring log_;
};

// ---------------------------------------------------------------- RunAndWait

using RunAndWaitWine = SenderLog;

TEST_F(RunAndWaitWine, ARealChildEndingWithCode3AfterTwoSeconds) {
  SenderBehaves(L"3", L"2", nullptr);
  const std::wstring line = L"\"" + ProgramFolder() + L"MAILPOST.exe\" AUTO \"SUBJECT=a \"\"b\"\"\"";
  const auto start = Clock::now();
  EXPECT_EQ(qv::RunAndWait(U(line), U(TempFolder()), 60, 0), 3);
  // It waited for the child's two seconds, and returned when the child
  // ended, not at the limit (a wide bound: a process start under an emulator
  // takes seconds).
  const double took = Seconds(start);
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 45.0);
  const auto runs = ReadLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].commandLine, line);
  EXPECT_EQ(runs[0].elements, (std::vector<std::wstring>{ProgramFolder() + L"MAILPOST.exe", L"AUTO", L"SUBJECT=a \"b\""}));
}

TEST_F(RunAndWaitWine, AChildThatNeverEndsIsTerminatedAfterTheLimit) {
  SenderBehaves(nullptr, nullptr, L"1");
  const auto start = Clock::now();
  EXPECT_EQ(qv::RunAndWait(U(L"\"" + ProgramFolder() + L"MAILPOST.exe\" AUTO"), u"", 15, 0), qv::kRunTerminated);
  EXPECT_GE(Seconds(start), 14.5);
  EXPECT_EQ(ReadLog(log_).size(), 1u);
}

TEST_F(RunAndWaitWine, AMissingProgramGivesMinusOneOrTheErrorCode) {
  const std::u16string missing = U(L"\"" + TempFolder() + L"no-such-folder\\MISSING.exe\" AUTO");
  EXPECT_EQ(qv::RunAndWait(missing, u"", 15, 0), qv::kRunNotStarted);
  const std::int32_t code = qv::RunAndWait(missing, u"", 0, 0);
  EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
  EXPECT_EQ(qv::RunAndWait(u"\"C:\\windows\\MISSING-PROGRAM.exe\"", u"", 0, 0), ERROR_FILE_NOT_FOUND);
}

// Whether a MAILPOST.exe stand-in is running now.
bool SenderRunning() {
  std::vector<qv::platform::ProcessEntry> processes;
  qv::platform::DefaultPlatform().ProcessSnapshot(processes);
  for (const auto& p : processes)
    if (lstrcmpiW(reinterpret_cast<const wchar_t*>(p.exeName.c_str()), L"MAILPOST.exe") == 0) return true;
  return false;
}

bool SenderEndsWithin(int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (!SenderRunning()) return true;
    Sleep(100);
  }
  return !SenderRunning();
}

// Limit 0 starts the child and returns without waiting for it. That is shown
// by the child itself, not by a clock: a process start under an emulator
// alone can take longer than the child's own run, so the child is asked to
// run for seconds and must still be there when RunAndWait has returned.
TEST_F(RunAndWaitWine, LimitZeroReturnsAtOnceAndTheChildRunsOn) {
  ASSERT_TRUE(SenderEndsWithin(30)) << "a sender of an earlier case is still running";
  SenderBehaves(L"0", L"5", nullptr);
  EXPECT_EQ(qv::RunAndWait(U(L"\"" + ProgramFolder() + L"MAILPOST.exe\" AUTO"), u"   ", 0, 0), 0);
  EXPECT_TRUE(SenderRunning());
  // It still runs and records itself.
  for (int i = 0; i < 300 && ReadLog(log_).empty(); ++i) Sleep(100);
  EXPECT_EQ(ReadLog(log_).size(), 1u);
  EXPECT_TRUE(SenderEndsWithin(30));  // let it end before the log goes
}

// ---------------------------------------------------------------- QV9REG raises EVENTLOG

const wchar_t kAlertDesk[] = L"Software\\Norva\\ALERTDESK";

std::wstring GetString(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"";
  return buffer;
}

struct Locator {
  HMODULE module = nullptr;
  QVGETNAD_FN nad = nullptr;
};

const Locator& Lib() {
  static const Locator lib = [] {
    Locator l;
    l.module = LoadLibraryW(L"QV9REG.DLL");
    if (l.module) l.nad = reinterpret_cast<QVGETNAD_FN>(reinterpret_cast<void (*)()>(GetProcAddress(l.module, "QVGETNAD")));
    return l;
  }();
  return lib;
}

// Each case sets every machine value it relies on (the library's diagnostic
// switch and the four ALERTDESK values of EVENTLOG) and removes the
// per-user alert time, so no case depends on another one's leftovers or on
// the order the cases run in; the guard puts every value back afterwards.
class LibraryAlert : public SenderLog {
 protected:
  void SetUp() override {
    SenderLog::SetUp();
    // Diagnostics on before the library's first export call reads them.
    ASSERT_TRUE(registry_.SetDword(HKEY_LOCAL_MACHINE, L"Software\\Norva\\QTTRACE", L"QV9REG", 4));
    AlertDesk(0, 5);
    registry_.Delete(HKEY_CURRENT_USER, std::wstring(kAlertDesk) + L"\\Triggers", L"EVENTLOG");
    // A connection record that does not exist: every QVGETNAD fails.
    const std::wstring missing = TempFolder() + L"qv-alert-wine\\missing\\NORVACONNECT.INI";
    SetEnvironmentVariableW(L"NorvaConnectIniPath", missing.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"NorvaConnectIniPath", nullptr);
    registry_.Restore();
    SenderLog::TearDown();
  }
  // EVENTLOG switched on machine-wide with one recipient, the maker's copy
  // (TriggerNorva) and the interval in minutes.
  void AlertDesk(DWORD norva, DWORD intervalMinutes) {
    const std::wstring desk = kAlertDesk;
    ASSERT_TRUE(registry_.SetString(HKEY_LOCAL_MACHINE, desk + L"\\Triggers", L"EVENTLOG", L"1"));
    ASSERT_TRUE(registry_.SetString(HKEY_LOCAL_MACHINE, desk + L"\\TriggerRecipients", L"EVENTLOG", L"ops@example.test"));
    ASSERT_TRUE(registry_.SetDword(HKEY_LOCAL_MACHINE, desk + L"\\TriggerNorva", L"EVENTLOG", norva));
    ASSERT_TRUE(registry_.SetDword(HKEY_LOCAL_MACHINE, desk + L"\\TriggerIntervals", L"EVENTLOG", intervalMinutes));
  }
  qvtest::RegistryGuard registry_;
  // One failing QVGETNAD without a dialog; the message it returned.
  std::wstring FailingLocate() {
    std::vector<wchar_t> tarvex(QV9REG_PATH_CHARS), netBin(QV9REG_PATH_CHARS), root(QV9REG_PATH_CHARS),
        ini(QV9REG_PATH_CHARS), cfg(QV9REG_PATH_CHARS), message(QV9REG_MESSAGE_CHARS);
    const int rc = Lib().nad(tarvex.data(), netBin.data(), root.data(), ini.data(), cfg.data(), message.data(), 1,
                             nullptr);
    EXPECT_LT(rc, 0);
    return message.data();
  }
};

TEST_F(LibraryAlert, AFailingLocateStartsTheSenderOnceWithTheExactCommandLine) {
  ASSERT_TRUE(Lib().nad) << "QV9REG.DLL not loaded";
  const std::wstring message = FailingLocate();
  ASSERT_FALSE(message.empty());
  const auto runs = ReadLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  // The settings were never read in the library: the bare name, found
  // beside this program.
  EXPECT_EQ(runs[0].commandLine, L"\"MAILPOST.exe\" AUTO \"SUBJECT=Event log error message written from QV9REG\" " +
                                     Quoted(L"BODY=Text:QV9REG " + message) + L" \"RECIP=ops@example.test\"");
  ASSERT_EQ(runs[0].elements.size(), 5u);
  EXPECT_EQ(runs[0].elements[3], L"BODY=Text:QV9REG " + message);

  // The per-user time of the alert is recorded.
  const std::wstring userTime = GetString(HKEY_CURRENT_USER, std::wstring(kAlertDesk) + L"\\Triggers", L"EVENTLOG");
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const unsigned long long nowTicks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  ASSERT_FALSE(userTime.empty());
  const unsigned long long recorded = std::wcstoull(userTime.c_str(), nullptr, 10);
  EXPECT_LE(recorded, nowTicks);
  EXPECT_GT(recorded, nowTicks - 600ull * 10000000ull);

  // A second failure within the interval sends nothing.
  FailingLocate();
  EXPECT_EQ(ReadLog(log_).size(), 1u);
}

// Once the library has read the settings it looks for the sender in the
// suite's program folder for the rest of the process, which would change
// what the other case sees in whatever order the cases run: this case runs
// in a fresh copy of the program (QV_ALERT_OWN_PROCESS set).
TEST_F(LibraryAlert, WithTheMakersCopyTheAlertsOwnFailuresAreNotSentAgain) {
  wchar_t flag[8] = {};
  if (GetEnvironmentVariableW(L"QV_ALERT_OWN_PROCESS", flag, 8) == 0) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --gtest_filter=LibraryAlert.WithTheMakersCopyTheAlertsOwnFailuresAreNotSentAgain";
    // This program has read its own GTEST_OUTPUT already; the copy must not
    // write over the report of this one.
    SetEnvironmentVariableW(L"GTEST_OUTPUT", nullptr);
    SetEnvironmentVariableW(L"QV_ALERT_OWN_PROCESS", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"QV_ALERT_OWN_PROCESS", nullptr);
    ASSERT_TRUE(started) << "error " << GetLastError();
    CloseHandle(pi.hThread);
    const DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the copy did not end within 2 minutes";
    EXPECT_EQ(code, 0u) << "the case failed in its own process (its output is above)";
    return;
  }
  ASSERT_TRUE(Lib().nad) << "QV9REG.DLL not loaded";
  // TriggerNorva 1 and interval 0: the alert collects trace files, which
  // reads the settings in the library, whose QVGETCFG fails on the same
  // broken record and writes another error entry.
  AlertDesk(1, 0);
  // Once the settings were read the sender is looked for in the suite's
  // program folder.
  PWSTR programFiles = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &programFiles), S_OK);
  const std::wstring folder = std::wstring(programFiles) + L"\\NORVA\\";
  CoTaskMemFree(programFiles);
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"MAILPOST.exe").c_str(), (folder + L"MAILPOST.exe").c_str(), FALSE));

  const std::wstring message = FailingLocate();
  const auto runs = ReadLog(log_);
  DeleteFileW((folder + L"MAILPOST.exe").c_str());
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].elements.size(), 5u);
  EXPECT_EQ(runs[0].elements[0], folder + L"MAILPOST.exe");
  EXPECT_EQ(runs[0].elements[3], L"BODY=Text:QV9REG " + message);
  EXPECT_EQ(runs[0].elements[4], L"RECIP=to,ops@example.test,support@velmora.example");
}

// ---------------------------------------------------------------- qvalert --explain

// Runs a program beside this one with its standard output in a file; its
// exit code and its output (UTF-8, decoded).
struct ToolRun {
  DWORD exitCode = 999;
  std::wstring output;
};

ToolRun RunTool(const std::wstring& arguments) {
  ToolRun run;
  const std::wstring outPath = TempFolder() + L"qv-tool-" + std::to_wstring(GetCurrentProcessId()) + L".out";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return run;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring line = L"\"" + ProgramFolder() + arguments;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  HANDLE in = CreateFileW(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(in);
    run.output = Decode(bytes);
  }
  DeleteFileW(outPath.c_str());
  return run;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const std::wstring& path, const std::string& text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot write the fixture file";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// With QV9REG's diagnostics at 4 and the EVENTLOG alert on, a suite
// program's read of a broken connection record starts MAILPOST and records
// the per-user alert time. The explanation reads the same settings through
// the real QV9REG.DLL and causes none of it.
TEST_F(LibraryAlert, ExplainingABrokenRecordChangesNothing) {
  const ToolRun run = RunTool(L"qvalert.exe\" --explain EVENTLOG");
  EXPECT_EQ(run.exitCode, 0u) << Narrow(run.output);
  EXPECT_EQ(run.output.rfind(L"settings: not read (-943): ", 0), 0u) << Narrow(run.output);
  // Not held back by an alert of its own making.
  EXPECT_NE(run.output.find(L"now: would go out"), std::wstring::npos) << Narrow(run.output);
  EXPECT_TRUE(ReadLog(log_).empty()) << "MAILPOST was started";
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, std::wstring(kAlertDesk) + L"\\Triggers", L"EVENTLOG"), L"");
}

// A good read (diagnostics 6: the Trying and Using entries) whose reader
// would create its trace folder and remove a CFG1.TMP from its temporary
// folder: qvsettings.exe, reading as a suite program, does; the explanation
// does not.
TEST_F(LibraryAlert, ExplainingAGoodReadCreatesAndDeletesNothing) {
  ASSERT_TRUE(registry_.SetDword(HKEY_LOCAL_MACHINE, L"Software\\Norva\\QTTRACE", L"QV9REG", 6));
  ASSERT_TRUE(registry_.SetDword(HKEY_LOCAL_MACHINE, L"Software\\Norva\\NORVACONNECT", L"Island", 1));
  const qvtest::ScratchFolder scratch(L"qv-explain");
  ASSERT_TRUE(scratch.ok());
  const std::wstring root = scratch.path() + L"\\";
  const std::wstring share = root + L"share\\";
  CreateDirectoryW(share.c_str(), nullptr);
  CreateDirectoryW((share + L"TARVEX").c_str(), nullptr);
  CreateDirectoryW((share + L"NETBIN").c_str(), nullptr);
  CreateDirectoryW((root + L"temp").c_str(), nullptr);
  WriteText(root + L"NORVACONNECT.INI", "[NorvaAppdataShare]\r\nUNCname=" + Narrow(share) + "\r\n");
  WriteText(share + L"TARVEX\\QTCFG.INI",
            "[QTCONFIG]\r\nExpectedUNCpath=" + Narrow(share) + "\r\nConfigurationFile=TARVEX.CFG\r\n");
  WriteText(share + L"TARVEX\\TARVEX.CFG", "$request_dir REQUEST\r\n");
  const std::wstring probe = root + L"temp\\CFG1.TMP";
  const std::wstring traceFolder = root + L"trace\\new";
  SetEnvironmentVariableW(L"NorvaConnectIniPath", (root + L"NORVACONNECT.INI").c_str());
  SetEnvironmentVariableW(L"GFAX", (root + L"temp").c_str());
  SetEnvironmentVariableW(L"QTTRC", traceFolder.c_str());

  WriteText(probe, "someone's file");
  const ToolRun explain = RunTool(L"qvalert.exe\" --explain EVENTLOG");
  EXPECT_EQ(explain.exitCode, 0u) << Narrow(explain.output);
  const std::wstring firstLine = explain.output.substr(0, explain.output.find_first_of(L"\r\n"));
  EXPECT_EQ(firstLine, L"settings: read from " + share + L"TARVEX\\TARVEX.CFG") << Narrow(explain.output);
  EXPECT_TRUE(Exists(probe)) << "the explanation deleted CFG1.TMP";
  EXPECT_FALSE(Exists(traceFolder)) << "the explanation created the trace folder";
  EXPECT_TRUE(ReadLog(log_).empty());

  // The same read as a suite program makes it: the folder appears, the
  // probe goes.
  const ToolRun read = RunTool(L"qvsettings.exe\"");
  EXPECT_EQ(read.exitCode, 0u) << Narrow(read.output);
  EXPECT_FALSE(Exists(probe));
  EXPECT_TRUE(Exists(traceFolder));

  // The fixture's guard puts the registry values back, the scratch folder
  // goes with its contents.
  SetEnvironmentVariableW(L"GFAX", nullptr);
  SetEnvironmentVariableW(L"QTTRC", nullptr);
}

// The command line arrives as UTF-16: a subject outside the ANSI code page
// reaches the sender as typed.
TEST_F(LibraryAlert, ASubjectOutsideTheCodePageReachesTheSenderWhole) {
  const std::wstring desk = kAlertDesk;
  registry_.Delete(HKEY_CURRENT_USER, desk + L"\\Triggers", L"QVWIDE");
  ASSERT_TRUE(registry_.SetString(HKEY_LOCAL_MACHINE, desk + L"\\Triggers", L"QVWIDE", L"1"));
  ASSERT_TRUE(registry_.SetString(HKEY_LOCAL_MACHINE, desk + L"\\TriggerRecipients", L"QVWIDE", L"ops@example.test"));
  registry_.Delete(HKEY_LOCAL_MACHINE, desk + L"\\TriggerNorva", L"QVWIDE");
  registry_.Delete(HKEY_LOCAL_MACHINE, desk + L"\\TriggerIntervals", L"QVWIDE");
  // qvalert's read of the settings fails on the broken record, but has
  // named the program folder: the sender is looked for there.
  PWSTR programFiles = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &programFiles), S_OK);
  const std::wstring folder = std::wstring(programFiles) + L"\\NORVA\\";
  CoTaskMemFree(programFiles);
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"MAILPOST.exe").c_str(), (folder + L"MAILPOST.exe").c_str(), FALSE));
  const std::wstring subject = L"St\u00F6rung \u2013 K\u00F6ln \u0141ukasz \u65E5\u672C";
  const ToolRun run = RunTool(L"qvalert.exe\" QVWIDE \"" + subject + L"\" body");
  DeleteFileW((folder + L"MAILPOST.exe").c_str());
  EXPECT_EQ(run.exitCode, 0u) << Narrow(run.output);
  // (The read of the broken record before it raises EVENTLOG too.)
  bool found = false;
  for (const SenderRun& r : ReadLog(log_)) found = found || (r.elements.size() > 2 && r.elements[2] == L"SUBJECT=" + subject);
  EXPECT_TRUE(found) << "no run with the subject as typed";
}

// ---------------------------------------------------------------- flush request

TEST(EngineFlushWine, TheRequestReachesARunningEngineAndWaitsTwoSeconds) {
  EXPECT_EQ(qv::RequestEngineFlush(u"QVNOENGINE"), -1);

  const std::wstring node = L"WINE" + std::to_wstring(GetCurrentProcessId());
  std::wstring line = L"\"" + ProgramFolder() + L"qv_engine_standin.exe\" " + node + L" 1F2F3F5F 42 30";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  // Wait until the engine owns its block.
  bool ready = false;
  for (int i = 0; i < 200 && !ready; ++i) {
    if (HANDLE m = OpenFileMappingW(FILE_MAP_READ, FALSE, (L"TarvexFG" + node).c_str())) {
      if (auto* f = static_cast<const DWORD*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 12))) {
        ready = f[2] == 0x1F2F3F5Fu;
        UnmapViewOfFile(f);
      }
      CloseHandle(m);
    }
    if (!ready) Sleep(50);
  }
  ASSERT_TRUE(ready);
  const auto start = Clock::now();
  EXPECT_EQ(qv::RequestEngineFlush(U(node)), 42);
  EXPECT_GE(Seconds(start), 1.9);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u) << "the engine saw no request";
}

}  // namespace
