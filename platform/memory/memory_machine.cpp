// The in-memory machine: set-up, counts and failure injection, environment,
// special folders, accounts, machine facts, processes and modules, the
// clock, windows and dialogs, the event log and shared memory. Files and
// network names live in memory_fs.cpp, the registry in memory_registry.cpp.
#include "platform/memory/memory_machine.h"

#include <algorithm>
#include <chrono>

#include "platform/civil_date.h"
#include "platform/memory/memory_internal.h"

namespace qv::platform {

using namespace memory_detail;

namespace {

// WaitForProcess treats this timeout as a wait with no limit. For a program that never ends it
// fails instead of blocking.
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// One day in FileTime ticks: 86400 seconds × 10,000,000 ticks per second, the same tick rate the
// time-zone offset arithmetic below uses.
constexpr FileTime kTicksPerDay = 864000000000ull;
// Converts between the 1970-based day count of DaysFromCivil/CivilFromDays and the 1601-based day
// count inside a FileTime. MakeFileTime adds it and SplitFileTime subtracts it.
constexpr std::int64_t kDays1601To1970 = 134774;

// Takes the part after the last backslash or slash: "C:\a\b.exe" gives "b.exe". A path with no
// separator comes back whole, and a trailing separator gives an empty name.
String FileNameOf(StringView path) {
  std::size_t k = path.find_last_of(u"\\/");
  return String(k == StringView::npos ? path : path.substr(k + 1));
}

// Keeps the trailing separator, so "C:\a\b.exe" gives "C:\a\" and a file name can be appended
// directly. With no separator the result is empty, so appending a name yields just the name.
String FolderOf(StringView path) {
  std::size_t k = path.find_last_of(u"\\/");
  return k == StringView::npos ? String() : String(path.substr(0, k + 1));
}

// Compares without regard to case. A trailing '*' turns the filter into a prefix test, so
// "C:\TEMP\*" matches "c:\temp\x.tmp" and a lone "*" matches every subject. A '*' anywhere else is
// compared literally.
bool SubjectMatches(const String& filter, StringView subject) {
  const String s = Upper(subject);
  const String f = Upper(filter);
  if (!f.empty() && f.back() == u'*') return s.compare(0, f.size() - 1, f, 0, f.size() - 1) == 0;
  return s == f;
}

// The executable of a command line: its first token, unquoted.
String ExecutableOf(StringView commandLine) {
  // Leading blanks are skipped before the token is looked at, so a command line of only blanks
  // yields an empty executable.
  std::size_t i = 0;
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  // A quoted token runs to the closing quote and may hold spaces: "\"C:\Prog Files\a.exe\" -x"
  // gives C:\Prog Files\a.exe. If the closing quote is missing, the token runs to the end of the
  // line.
  if (i < commandLine.size() && commandLine[i] == u'"') {
    std::size_t j = commandLine.find(u'"', i + 1);
    return String(commandLine.substr(i + 1, (j == StringView::npos ? commandLine.size() : j) - i - 1));
  }
  // An unquoted token ends at the first blank: "setup.exe /q" gives "setup.exe".
  std::size_t j = i;
  while (j < commandLine.size() && !IsBlank(commandLine[j])) ++j;
  return String(commandLine.substr(i, j - i));
}

// The key of a program: its file name upper-cased, without ".EXE".
String ProgramKey(StringView exe) {
  String key = Upper(FileNameOf(exe));
  // The size test leaves a bare ".EXE" unchanged. "C:\x\Setup.exe" and "SETUP" both give the key
  // "SETUP", while other extensions stay, so "a.com" gives "A.COM".
  if (key.size() > 4 && key.compare(key.size() - 4, 4, u".EXE") == 0) key.resize(key.size() - 4);
  return key;
}

// Pairs a system error code with its message text for FormatSystemMessage.
struct SystemMessage {
  std::uint32_t code;
  const char16_t* text;
};
// FormatSystemMessage searches this list from the start. A code that is not listed falls back to a
// generic "System error N." text.
constexpr SystemMessage kSystemMessages[] = {
    {0, u"The operation completed successfully."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {17, u"The system cannot move the file to a different disk drive."},
    {19, u"The media is write protected."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {50, u"The request is not supported."},
    {53, u"The network path was not found."},
    {67, u"The network name cannot be found."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {112, u"There is not enough space on the disk."},
    {120, u"This function is not supported on this system."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {144, u"The directory is not a subdirectory of the root directory."},
    {145, u"The directory is not empty."},
    {161, u"The specified path is invalid."},
    {183, u"Cannot create a file when that file already exists."},
    {203, u"The system could not find the environment option that was entered."},
    {223, u"The file size exceeds the limit allowed and cannot be saved."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {1332, u"No mapping between account names and security IDs was done."},
    {1337, u"The security ID structure is invalid."},
    {2250, u"This network connection does not exist."},
};

}  // namespace

// ------------------------------------------------------------------ construction

MemoryMachine::MemoryMachine() {
  // The constructing thread counts as the UI thread until SetUiThread says otherwise. Sleep only
  // holds back other threads while a box is pending.
  uiThread_ = std::this_thread::get_id();
  // Each machine starts at the same fixed UTC instant, so time-dependent results repeat between
  // runs. Only SetUtc, SetLocalTime, Advance and the simulated waits move it.
  utc_ = MakeFileTime(2024, 1, 15, 8, 0, 0);
  AddDrive(u'C', DriveType::Fixed, kNtfsFlags, u"NTFS");

  // GetFolderPathByCsidl and GetKnownFolderPath answer from this map. SetKnownFolder can change an
  // entry later but never removes one.
  knownFolders_ = {
      {KnownFolder::ProgramData, u"C:\\ProgramData"},
      {KnownFolder::ProgramFilesX86, u"C:\\Program Files (x86)"},
      {KnownFolder::RoamingAppData, u"C:\\Users\\Admin\\AppData\\Roaming"},
      {KnownFolder::CommonPrograms, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {KnownFolder::Programs, u"C:\\Users\\Admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
  };
  // Every folder the machine reports is created in the file model as well, so code that uses a
  // returned folder finds it existing.
  for (const auto& [id, path] : knownFolders_) MakeDirectories(path);
  for (const char16_t* folder : {u"C:\\Windows\\System32", u"C:\\Windows\\SysWOW64",
                                 u"C:\\Users\\Admin\\AppData\\Local\\Temp"})
    MakeDirectories(folder);
  // Creates the folder of the program path, which is also where ModuleFileName places libraries
  // registered without a folder.
  MakeDirectories(FolderOf(programPath_));

  // Machine-wide environment values go into the registry as expandable strings, as they are stored
  // on Windows. They are separate from the process environment in environment_.
  const String env = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  SetRegString(RootKey::LocalMachine, env, u"Path", u"%SystemRoot%\\system32;%SystemRoot%", RegType::ExpandSz);
  SetRegString(RootKey::LocalMachine, env, u"windir", u"%SystemRoot%", RegType::ExpandSz);
  SetRegString(RootKey::LocalMachine, env, u"TEMP", u"%SystemRoot%\\TEMP", RegType::ExpandSz);
  // These values copy knownFolders_ at construction time only. A later SetKnownFolder changes the
  // map but not these registry values.
  const String shellFolders = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  SetRegString(RootKey::LocalMachine, shellFolders, u"Common Programs", knownFolders_[KnownFolder::CommonPrograms]);
  SetRegString(RootKey::LocalMachine, shellFolders, u"Common AppData", knownFolders_[KnownFolder::ProgramData]);
  SetRegString(RootKey::CurrentUser, shellFolders, u"Programs", knownFolders_[KnownFolder::Programs]);
  SetRegString(RootKey::CurrentUser, shellFolders, u"AppData", knownFolders_[KnownFolder::RoamingAppData]);
  SetRegString(RootKey::CurrentUser, u"Environment", u"TEMP", u"%USERPROFILE%\\AppData\\Local\\Temp",
               RegType::ExpandSz);
  // Creates the remaining root keys with an empty subkey so each root exists as a key from the
  // start.
  CreateRegKeyDirect(RootKey::ClassesRoot, u"");
  CreateRegKeyDirect(RootKey::Users, u"");
  CreateRegKeyDirect(RootKey::CurrentConfig, u"");

  // Each entry is keyed by the upper-cased name and holds the name as given together with its
  // value. GetEnvironmentStrings returns that stored pair.
  for (const auto& [name, value] : std::initializer_list<std::pair<String, String>>{
           {u"SystemRoot", u"C:\\Windows"},
           {u"windir", u"C:\\Windows"},
           {u"TEMP", u"C:\\Users\\Admin\\AppData\\Local\\Temp"},
           {u"TMP", u"C:\\Users\\Admin\\AppData\\Local\\Temp"}})
    environment_[Upper(name)] = {name, value};

  // Each account holds a SID, name, domain and SID type. Both lookups search this list in order
  // after checking the current user, and SetAccount replaces or appends entries.
  accounts_ = {
      {u"S-1-5-32-544", u"Administrators", u"BUILTIN", 4},
      {u"S-1-5-32-545", u"Users", u"BUILTIN", 4},
      {u"S-1-5-32-547", u"Power Users", u"BUILTIN", 4},
      {u"S-1-5-18", u"SYSTEM", u"NT AUTHORITY", 5},
      {u"S-1-5-11", u"Authenticated Users", u"NT AUTHORITY", 5},
      {u"S-1-1-0", u"Everyone", u"", 5},
  };

  // Each entry holds a pid, a parent pid and an executable name, forming a parent chain from
  // "System" down to the program. ProcessSnapshot lists these entries, and CreateProcess appends
  // to them.
  processTable_ = {{4, 0, u"System"}, {1000, 4, u"explorer.exe"}, {4242, 1000, u"PROGRAM.EXE"}};
}

MemoryMachine::~MemoryMachine() = default;

// ------------------------------------------------------------------ counts and injection

std::optional<std::uint32_t> MemoryMachine::Enter(const char* op, std::initializer_list<StringView> subjects) {
  // Every caller holds mu_ when calling Enter. Each call is counted in the total and under its op
  // name, then per subject, before any injected failure is looked for. An engaged result tells the
  // caller to fail with that code.
  ++total_;
  const std::string_view name(op);
  auto counted = counts_.find(name);
  // The map key is built only the first time an op is seen; later calls find the existing counter.
  if (counted == counts_.end()) counted = counts_.emplace(name, Counter()).first;
  Bump(counted->second);
  if (subjects.size() != 0) {
    auto bySubject = subjectCounts_.find(name);
    if (bySubject == subjectCounts_.end()) bySubject = subjectCounts_.emplace(name, SubjectCounts()).first;
    for (StringView s : subjects) {
      auto it = bySubject->second.find(s);
      // A subject seen for the first time is stored upper-cased.
      if (it == bySubject->second.end()) it = bySubject->second.emplace(Upper(s), Counter()).first;
      Bump(it->second);
    }
  }
  // Injections are tried in the order they were added. A call that does not trigger one injection
  // still goes on to the later ones.
  for (Injection& inj : injections_) {
    if (inj.spent || inj.op != op) continue;
    // A filtered injection needs at least one subject that matches the filter. A call made with no
    // subjects never triggers a filtered injection.
    if (inj.filter) {
      bool any = false;
      for (StringView s : subjects) any = any || SubjectMatches(*inj.filter, s);
      if (!any) continue;
    }
    // seen counts only the calls that passed the op and filter tests.
    ++inj.seen;
    // With nth 0 every matching call fails and the injection is never spent. With nth 2, the first
    // matching call only raises seen to 1, and the second fails and spends the injection.
    if (inj.nth != 0 && inj.seen != inj.nth) continue;
    if (inj.nth != 0) inj.spent = true;
    // The injection is already spent before the throw, so a one-shot throwing fault fires once.
    // The exception leaves through the caller's lock guard.
    if (inj.error == kFaultThrows) throw std::runtime_error(std::string("Fault injected into ") + op + ".");
    return inj.error;
  }
  return std::nullopt;
}

// op must equal exactly the name that a method passes to Enter, such as "CreateProcessW" or
// "WideCharToMultiByte". One name can cover several methods, as with WideToAnsi and
// WideToAnsiExact.
void MemoryMachine::InjectFailure(const std::string& op, std::uint32_t nthCall, std::uint32_t error,
                                  std::optional<String> subjectFilter) {
  std::lock_guard lk(mu_);
  Injection inj;
  inj.op = op;
  inj.nth = nthCall;
  inj.error = error;
  inj.filter = std::move(subjectFilter);
  injections_.push_back(std::move(inj));
}

void MemoryMachine::ClearFailures() {
  std::lock_guard lk(mu_);
  injections_.clear();
}

// Returns 0 for an op that was never entered. Otherwise the counter's value is read through Read.
std::uint64_t MemoryMachine::Count(const std::string& op) const {
  std::lock_guard lk(mu_);
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : Read(it->second);
}

// Returns 0 when the op was never entered with subjects or this subject was never seen under it.
std::uint64_t MemoryMachine::Count(const std::string& op, const String& subject) const {
  std::lock_guard lk(mu_);
  auto bySubject = subjectCounts_.find(op);
  if (bySubject == subjectCounts_.end()) return 0;
  auto it = bySubject->second.find(subject);
  return it == bySubject->second.end() ? 0 : Read(it->second);
}

// Ops whose counter reads 0, such as ops not entered since the last ResetCounts, are left out of
// the result.
std::map<std::string, std::uint64_t> MemoryMachine::Counts() const {
  std::lock_guard lk(mu_);
  std::map<std::string, std::uint64_t> counts;
  for (const auto& entry : counts_)
    if (Read(entry.second) != 0) counts.emplace_hint(counts.end(), entry.first, Read(entry.second));
  return counts;
}

std::uint64_t MemoryMachine::TotalCount() const {
  std::lock_guard lk(mu_);
  return total_;
}

std::uint64_t MemoryMachine::NetworkCount() const {
  std::lock_guard lk(mu_);
  return network_;
}

std::vector<MemoryMachine::NetworkOperation> MemoryMachine::NetworkOperations() const {
  std::lock_guard lk(mu_);
  return networkOps_;
}

void MemoryMachine::SetNetworkLatencyMicros(std::uint64_t micros) {
  std::lock_guard lk(mu_);
  networkLatencyMicros_ = micros;
}

std::uint64_t MemoryMachine::SimulatedNetworkMicros() const {
  std::lock_guard lk(mu_);
  return simulatedNetworkMicros_;
}

// Only counters and totals are reset. Injections, recorded broadcasts, boxes, dialogs, started
// processes and events all stay.
void MemoryMachine::ResetCounts() {
  std::lock_guard lk(mu_);
  // The counters stay and read 0 from the next epoch on: a machine reset
  // between runs (the fuzz targets reset theirs for every input) then counts
  // again without copying a name.
  ++countEpoch_;
  total_ = 0;
  network_ = 0;
  simulatedNetworkMicros_ = 0;
  networkOps_.clear();
  tempFilesCreated_ = 0;
}

std::uint64_t MemoryMachine::TempFilesCreated() const {
  std::lock_guard lk(mu_);
  return tempFilesCreated_;
}

// ------------------------------------------------------------------ handles

void MemoryMachine::CloseHandle(Handle handle) {
  std::lock_guard lk(mu_);
  if (Enter("CloseHandle")) return;
  files_.erase(handle);
  // Only the handle's reference to the process goes. started_by_pid_ keeps the record, so
  // ProcessSnapshot still hides the process after it ends.
  processes_.erase(handle);
  mappings_.erase(handle);
}

// ------------------------------------------------------------------ environment

bool MemoryMachine::GetEnvironmentVariable(const String& name, String& value) {
  std::lock_guard lk(mu_);
  // The value is cleared first, so both an injected failure and a missing variable return false
  // with an empty value.
  value.clear();
  if (Enter("GetEnvironmentVariableW", {name})) return false;
  auto it = environment_.find(name);
  if (it == environment_.end()) return false;
  value = it->second.second;
  return true;
}

// Each variable is returned as the stored pair of name as given and value, in environment_'s
// iteration order. The output is cleared, so a failure returns an empty list.
bool MemoryMachine::GetEnvironmentStrings(std::vector<std::pair<String, String>>& variables) {
  std::lock_guard lk(mu_);
  variables.clear();
  if (Enter("GetEnvironmentStringsW")) return false;
  variables.reserve(environment_.size());
  for (const auto& entry : environment_) variables.push_back(entry.second);
  return true;
}

// GetTempPathW's order: TMP, TEMP, USERPROFILE, then the Windows folder.
std::uint32_t MemoryMachine::GetTempPath(String& path) {
  std::lock_guard lk(mu_);
  path.clear();
  if (auto e = Enter("GetTempPathW")) return *e;
  for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"}) {
    auto it = environment_.find(name);
    // A variable that exists but is empty is skipped like a missing one. A found value gets a
    // trailing backslash: TMP "C:\T" gives "C:\T\".
    if (it != environment_.end() && !it->second.second.empty()) {
      path = WithTrailingBackslash(it->second.second);
      return kOk;
    }
  }
  // This fallback is used when none of the three variables holds a value.
  path = u"C:\\Windows\\";
  return kOk;
}

bool MemoryMachine::SetEnvironmentVariable(const String& name, const std::optional<String>& value) {
  std::lock_guard lk(mu_);
  if (Enter("SetEnvironmentVariableW", {name})) return false;
  // The name check comes after Enter, so rejected calls are still counted and can still take an
  // injected failure.
  if (name.empty() || name.find(u'=') != String::npos) return false;
  // An absent value deletes the variable and returns false if there was nothing to delete.
  if (!value) return environment_.erase(Upper(name)) == 1;
  // Setting an existing variable replaces the spelling of its name with the one given, so
  // GetEnvironmentStrings shows the latest case.
  environment_[Upper(name)] = {name, *value};
  return true;
}

std::uint32_t MemoryMachine::BroadcastSettingChange(const String& area, std::uint32_t timeoutMs) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("SendMessageTimeoutW", {area})) return *e;
  // Broadcasts returns the areas in the order they were sent. A failed call records nothing.
  broadcasts_.push_back(area);
  return kOk;
}

std::vector<String> MemoryMachine::Broadcasts() const {
  std::lock_guard lk(mu_);
  return broadcasts_;
}

// ------------------------------------------------------------------ shell folders

namespace {
// Translates the CSIDLs that have a known folder. Any other CSIDL gets no folder and leads to the
// invalid-argument result.
std::optional<KnownFolder> KnownFolderOfCsidl(int csidl) {
  switch (csidl) {
    case kCsidlCommonAppData: return KnownFolder::ProgramData;
    case kCsidlProgramFilesX86: return KnownFolder::ProgramFilesX86;
    case kCsidlAppData: return KnownFolder::RoamingAppData;
    case kCsidlCommonPrograms: return KnownFolder::CommonPrograms;
    case kCsidlPrograms: return KnownFolder::Programs;
    default: return std::nullopt;
  }
}
}  // namespace

// The CSIDL number as text is the subject, so an injection filter can target a single folder.
// After the availability switch, an override from SetCsidlFolder comes first, then the bitness
// rules, then the known-folder map.
std::uint32_t MemoryMachine::GetFolderPathByCsidl(int csidl, String& path) {
  std::lock_guard lk(mu_);
  path.clear();
  if (auto e = Enter("SHGetFolderPathW", {ToString(csidl)})) return *e;
  if (!shFolderAvailable_) return kApiUnavailable;
  // An override set with SetCsidlFolder wins over every other rule, bitness included.
  if (auto it = csidlFolders_.find(csidl); it != csidlFolders_.end()) {
    path = it->second;
    return kOk;
  }
  // The bitness rules apply only once SetProcessBitness has modelled the process. When unmodelled,
  // the 32-bit-always CSIDL has no known folder and ends as an invalid argument.
  if (bitness_ != ProcessBitness::Unmodelled &&
      (csidl == kCsidlProgramFilesX86 || csidl == kCsidlProgramFilesX86Always)) {
    // CSIDL 38 is the calling process's own program-files folder; CSIDL 42
    // the 32-bit one, which on 32-bit Windows is the only one.
    const bool x86 = is64Bit_ && (csidl == kCsidlProgramFilesX86Always || bitness_ == ProcessBitness::Wow64);
    auto it = knownFolders_.find(KnownFolder::ProgramFilesX86);
    // "C:\Program Files" is also the answer when the known-folder map has no x86 entry.
    path = x86 && it != knownFolders_.end() ? it->second : String(u"C:\\Program Files");
    return kOk;
  }
  if (auto kf = KnownFolderOfCsidl(csidl)) {
    if (auto it = knownFolders_.find(*kf); it != knownFolders_.end()) {
      path = it->second;
      return kOk;
    }
  }
  // Reached for any CSIDL with no override, no bitness rule and no known folder.
  return kHrInvalidArg;
}

std::uint32_t MemoryMachine::GetKnownFolderPath(KnownFolder folder, String& path) {
  std::lock_guard lk(mu_);
  path.clear();
  if (auto e = Enter("SHGetKnownFolderPath")) return *e;
  auto it = knownFolders_.find(folder);
  // An empty path counts as no folder here and returns the file-not-found error wrapped as an
  // HRESULT. GetFolderPathByCsidl, by contrast, returns an empty path with success.
  if (it == knownFolders_.end() || it->second.empty()) return HresultFromWin32(kErrFileNotFound);
  path = it->second;
  return kOk;
}

void MemoryMachine::SetKnownFolder(KnownFolder folder, const String& path) {
  std::lock_guard lk(mu_);
  knownFolders_[folder] = path;
}

void MemoryMachine::SetCsidlFolder(int csidl, const String& path) {
  std::lock_guard lk(mu_);
  csidlFolders_[csidl] = path;
}

void MemoryMachine::SetShFolderAvailable(bool available) {
  std::lock_guard lk(mu_);
  shFolderAvailable_ = available;
}

// ------------------------------------------------------------------ accounts

std::uint32_t MemoryMachine::LookupAccountSid(const String& sid, AccountName& account, const String& systemName) {
  std::lock_guard lk(mu_);
  account = AccountName{};
  if (auto e = Enter("LookupAccountSidW", {sid, systemName})) return *e;
  // Only a loose syntax check is made: at least five characters and a case-insensitive "S-1-"
  // prefix. So "S-1-" alone is rejected as an invalid SID.
  if (sid.size() < 5 || Upper(sid.substr(0, 4)) != u"S-1-") return kErrInvalidSid;
  // The current user is checked before the account list, with the computer name as domain and type
  // 1. A user SID equal to a built-in one therefore hides that entry.
  if (Upper(sid) == Upper(userSid_)) {
    account = AccountName{userName_, computerName_, 1};
    return kOk;
  }
  for (const Account& a : accounts_) {
    if (Upper(a.sid) == Upper(sid)) {
      account = AccountName{a.name, a.domain, a.sidType};
      return kOk;
    }
  }
  return kErrNoneMapped;
}

std::uint32_t MemoryMachine::LookupAccountName(const String& name, String& sid, const String& systemName) {
  std::lock_guard lk(mu_);
  sid.clear();
  if (auto e = Enter("LookupAccountNameW", {name, systemName})) return *e;
  String domain, account = name;
  // "DOMAIN\name" is split at the first backslash. "\Everyone" gives an empty domain and is
  // treated like a bare name.
  if (std::size_t k = name.find(u'\\'); k != String::npos) {
    domain = name.substr(0, k);
    account = name.substr(k + 1);
  }
  // With no domain any domain matches, so "Users" and "BUILTIN\Users" both find S-1-5-32-545. The
  // first matching entry in list order wins.
  const bool anyDomain = domain.empty();
  // The current user is tried first, under the computer name as domain.
  if (Upper(account) == Upper(userName_) && (anyDomain || Upper(domain) == Upper(computerName_))) {
    sid = userSid_;
    return kOk;
  }
  for (const Account& a : accounts_) {
    if (Upper(a.name) == Upper(account) && (anyDomain || Upper(a.domain) == Upper(domain))) {
      sid = a.sid;
      return kOk;
    }
  }
  return kErrNoneMapped;
}

std::uint32_t MemoryMachine::GetUserName(String& name) {
  std::lock_guard lk(mu_);
  name.clear();
  if (auto e = Enter("GetUserNameW")) return *e;
  name = userName_;
  return kOk;
}

std::uint32_t MemoryMachine::GetTokenElevation(bool& elevated) {
  std::lock_guard lk(mu_);
  // The output starts false, so an injected failure reports the token as not elevated.
  elevated = false;
  if (auto e = Enter("OpenProcessToken")) return *e;
  elevated = elevated_;
  return kOk;
}

std::uint32_t MemoryMachine::CheckAdministratorsMembership(bool& member) {
  std::lock_guard lk(mu_);
  // The output starts false, so an injected failure reports no membership.
  member = false;
  if (auto e = Enter("CheckTokenMembership")) return *e;
  member = adminMember_;
  return kOk;
}

void MemoryMachine::SetUserName(const String& name) {
  std::lock_guard lk(mu_);
  userName_ = name;
}

void MemoryMachine::SetUserSid(const String& sid) {
  std::lock_guard lk(mu_);
  userSid_ = sid;
}

// Entries are matched by SID without regard to case and replaced in place, so their position in
// the list, which decides name lookups, is kept. An unknown SID is appended at the end.
void MemoryMachine::SetAccount(const String& sid, const String& name, const String& domain, std::uint32_t sidType) {
  std::lock_guard lk(mu_);
  for (Account& a : accounts_) {
    if (Upper(a.sid) == Upper(sid)) {
      a = Account{sid, name, domain, sidType};
      return;
    }
  }
  accounts_.push_back(Account{sid, name, domain, sidType});
}

void MemoryMachine::SetTokenElevation(bool elevated) {
  std::lock_guard lk(mu_);
  elevated_ = elevated;
}

void MemoryMachine::SetAdministratorsMember(bool member) {
  std::lock_guard lk(mu_);
  adminMember_ = member;
}

// ------------------------------------------------------------------ machine

std::uint32_t MemoryMachine::GetComputerName(String& name) {
  std::lock_guard lk(mu_);
  name.clear();
  if (auto e = Enter("GetComputerNameW")) return *e;
  name = computerName_;
  return kOk;
}

std::uint32_t MemoryMachine::GetPhysicalComputerName(String& name) {
  std::lock_guard lk(mu_);
  name.clear();
  if (auto e = Enter("GetComputerNameExW")) return *e;
  // With no physical name set, the computer name is returned.
  name = physicalName_ ? *physicalName_ : computerName_;
  return kOk;
}

OsVersion MemoryMachine::GetVersion() {
  std::lock_guard lk(mu_);
  // A failure returns an all-zero version rather than an error code, so callers see version 0.0.
  if (Enter("GetVersionExW")) return OsVersion{0, 0, 0, 0};
  return version_;
}

std::uint32_t MemoryMachine::VerifyVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t spMajor,
                                           bool& atLeast) {
  std::lock_guard lk(mu_);
  atLeast = false;
  if (auto e = Enter("VerifyVersionInfoW")) return *e;
  // The unavailable result comes after Enter, so the call is still counted.
  if (!verifyVersionAvailable_) return kApiUnavailable;
  // Compares major, then minor, then service pack. Against 6.1 SP1: a request for 6.1 SP0 gives
  // true, 6.2 gives false, and 5.x gives true whatever the service pack.
  if (version_.major != major)
    atLeast = version_.major > major;
  else if (version_.minor != minor)
    atLeast = version_.minor > minor;
  else
    atLeast = version_.servicePackMajor >= spMajor;
  return kOk;
}

std::uint32_t MemoryMachine::GetSystemWow64Directory(String& path) {
  std::lock_guard lk(mu_);
  path.clear();
  if (auto e = Enter("GetSystemWow64DirectoryW")) return *e;
  // The export check comes before the bitness check, so a missing export hides whether Windows is
  // 32-bit.
  if (!wow64ExportAvailable_) return kApiUnavailable;
  // 32-bit Windows has no WOW64 folder and reports the call as not implemented.
  if (!is64Bit_) return kErrCallNotImplemented;
  path = u"C:\\Windows\\SysWOW64";
  return kOk;
}

String MemoryMachine::AnsiToWide(std::string_view bytes) {
  std::lock_guard lk(mu_);
  // A failure returns an empty string, which looks the same as converting empty input.
  if (Enter("MultiByteToWideChar")) return String();
  return FromCp1252(bytes);
}

namespace {
// WideCharToMultiByte without WC_NO_BEST_FIT_CHARS maps a letter of Latin
// Extended-A that code page 1252 lacks to its base letter ("Ł" to "L"), as
// Windows does; the rest of what 1252 lacks becomes "?".
constexpr char kBestFitLatinExtendedA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKk?LlLlLlLlLlNnNnNn???OoOoOo??RrRrRrSsSsSs??TtTtTtUuUuUuUuUuUuWwYy?ZzZzZz?";
// The table holds one byte for each code point from U+0100 to U+017F, plus the terminating zero of
// the literal.
static_assert(sizeof kBestFitLatinExtendedA == 0x80 + 1);

// Converts first, then pairs each output byte with the input unit at the same index, stopping at
// the shorter of the two. Only a '?' whose input unit lies in U+0100..U+017F is replaced, using
// the unit minus 0x100 as the table index.
std::string ToCp1252BestFit(StringView text) {
  std::string out = ToCp1252(text);
  for (std::size_t i = 0; i < text.size() && i < out.size(); ++i)
    if (out[i] == '?' && text[i] >= 0x100 && text[i] < 0x180) out[i] = kBestFitLatinExtendedA[text[i] - 0x100];
  return out;
}
}  // namespace

std::string MemoryMachine::WideToAnsi(StringView text) {
  std::lock_guard lk(mu_);
  if (Enter("WideCharToMultiByte")) return std::string();
  return ToCp1252BestFit(text);
}

// No best-fit mapping is done here. usedDefault reports whether any '?' stands where the input did
// not hold a '?': "a?Ł" sets it because of the "Ł" alone.
std::string MemoryMachine::WideToAnsiExact(StringView text, bool& usedDefault) {
  std::lock_guard lk(mu_);
  usedDefault = false;
  // Counted under the same op as WideToAnsi, so one injection for "WideCharToMultiByte" affects
  // both conversions.
  if (Enter("WideCharToMultiByte")) return std::string();
  std::string out = ToCp1252(text);
  for (std::size_t i = 0; i < text.size() && i < out.size(); ++i)
    if (out[i] == '?' && text[i] != u'?') usedDefault = true;
  return out;
}

// A failure returns an empty string. A code missing from the table is formatted as, for example,
// "System error 9999."
String MemoryMachine::FormatSystemMessage(std::uint32_t code) {
  std::lock_guard lk(mu_);
  if (Enter("FormatMessageW")) return String();
  for (const SystemMessage& m : kSystemMessages)
    if (m.code == code) return m.text;
  return Format(u"System error %u.", code);
}

void MemoryMachine::SetComputerName(const String& name) {
  std::lock_guard lk(mu_);
  computerName_ = name;
}

void MemoryMachine::SetPhysicalComputerName(std::optional<String> name) {
  std::lock_guard lk(mu_);
  physicalName_ = std::move(name);
}

void MemoryMachine::SetOsVersion(const OsVersion& version) {
  std::lock_guard lk(mu_);
  version_ = version;
}

void MemoryMachine::SetVerifyVersionAvailable(bool available) {
  std::lock_guard lk(mu_);
  verifyVersionAvailable_ = available;
}

void MemoryMachine::SetWindows64Bit(bool is64) {
  std::lock_guard lk(mu_);
  is64Bit_ = is64;
}

void MemoryMachine::SetWow64ExportAvailable(bool available) {
  std::lock_guard lk(mu_);
  wow64ExportAvailable_ = available;
}

// Once bitness is modelled, GetFolderPathByCsidl can return "C:\Program Files", so the folder is
// made to exist. The Locked variant is used because mu_ is already held here.
void MemoryMachine::SetProcessBitness(ProcessBitness bitness) {
  std::lock_guard lk(mu_);
  bitness_ = bitness;
  if (bitness != ProcessBitness::Unmodelled) MakeDirectoriesLocked(u"C:\\Program Files");
}

MemoryMachine::ProcessBitness MemoryMachine::GetProcessBitness() const {
  std::lock_guard lk(mu_);
  return bitness_;
}

// Both conditions must hold: WOW64 bitness on 32-bit Windows still reads false.
bool MemoryMachine::IsWow64Process() const {
  std::lock_guard lk(mu_);
  return is64Bit_ && bitness_ == ProcessBitness::Wow64;
}

// ------------------------------------------------------------------ processes

std::uint32_t MemoryMachine::CurrentProcessId() {
  std::lock_guard lk(mu_);
  // A failure returns pid 0.
  if (Enter("GetCurrentProcessId")) return 0;
  return currentPid_;
}

std::uint32_t MemoryMachine::ProcessSnapshot(std::vector<ProcessEntry>& processes) {
  std::lock_guard lk(mu_);
  processes.clear();
  if (auto e = Enter("CreateToolhelp32Snapshot")) return *e;
  // Processes started through CreateProcess whose end time has passed are left out of the
  // snapshot. Entries added by the constructor or AddProcess are always listed.
  const std::int64_t now = static_cast<std::int64_t>(NowMs());
  for (const ProcessEntry& p : processTable_) {
    auto it = started_by_pid_.find(p.pid);
    // An endMs of -1 marks a process that never ends, so such a process is always listed.
    if (it != started_by_pid_.end() && it->second->endMs >= 0 && it->second->endMs <= now) continue;
    processes.push_back(p);
  }
  return kOk;
}

// A known pid is replaced in place; an unknown one is appended.
void MemoryMachine::AddProcess(std::uint32_t pid, std::uint32_t parentPid, const String& exeName) {
  std::lock_guard lk(mu_);
  for (ProcessEntry& p : processTable_) {
    if (p.pid == pid) {
      p = ProcessEntry{pid, parentPid, exeName};
      return;
    }
  }
  processTable_.push_back(ProcessEntry{pid, parentPid, exeName});
}

void MemoryMachine::ClearProcesses() {
  std::lock_guard lk(mu_);
  processTable_.clear();
}

void MemoryMachine::SetCurrentProcess(std::uint32_t pid) {
  std::lock_guard lk(mu_);
  currentPid_ = pid;
}

// The caller must hold mu_. The pointer stays valid while the handle's record is held in
// processes_ or started_by_pid_.
MemoryMachine::ProcessRecord* MemoryMachine::ProcessOf(Handle h) {
  auto it = processes_.find(h);
  return it == processes_.end() ? nullptr : it->second.get();
}

// Every attempt is recorded in started_, a failed one with its error and pid 0. The checks run in
// order: injected failure, working directory, program behaviour, then the behaviour's start error.
std::uint32_t MemoryMachine::CreateProcess(const String& commandLine, const String& workingDirectory,
                                           std::uint16_t showMode, Handle& process) {
  std::lock_guard lk(mu_);
  process = 0;
  StartedProcess attempt{commandLine, workingDirectory, showMode, 0, 0, std::nullopt};
  auto fail = [&](std::uint32_t error) {
    attempt.error = error;
    started_.push_back(attempt);
    return error;
  };
  if (auto e = Enter("CreateProcessW", {commandLine})) return fail(*e);
  // An empty working directory passes; any other must exist as a directory in the file model.
  if (!workingDirectory.empty() && !IsDirectory(workingDirectory)) return fail(kErrDirectory);
  const String key = ProgramKey(ExecutableOf(commandLine));
  std::optional<ProgramBehaviour> behaviour;
  // Queued behaviours are used one per start, first in first out, before the standing one. Queue A
  // and B and set C: starts get A, then B, then C every time. An empty key never matches.
  if (auto q = queuedBehaviours_.find(key); !key.empty() && q != queuedBehaviours_.end() && !q->second.empty()) {
    behaviour = q->second.front();
    q->second.erase(q->second.begin());
  } else if (auto b = behaviours_.find(key); !key.empty() && b != behaviours_.end()) {
    behaviour = b->second;
  }
  // A program with no behaviour fails as not found, even when its file exists in the file model.
  if (!behaviour) return fail(kErrFileNotFound);
  if (behaviour->startError) return fail(behaviour->startError);

  auto rec = std::make_shared<ProcessRecord>();
  rec->pid = nextPid_++;
  rec->startMs = NowMs();
  // A negative runsForMs makes a process that never ends. A runsForMs of 0 ends the process at
  // once, because endMs equals now.
  rec->endMs = behaviour->runsForMs < 0 ? -1 : static_cast<std::int64_t>(NowMs()) + behaviour->runsForMs;
  rec->exitCode = behaviour->exitCode;
  rec->ignoresTerminate = behaviour->ignoresTerminate;
  attempt.pid = rec->pid;
  started_.push_back(attempt);
  // The new process is listed as a child of currentPid_ under the file name of its executable.
  processTable_.push_back(ProcessEntry{rec->pid, currentPid_, FileNameOf(ExecutableOf(commandLine))});
  started_by_pid_[rec->pid] = rec;
  // The handle and started_by_pid_ share the record. Closing the handle therefore does not lose
  // the end time that ProcessSnapshot checks.
  process = NewHandle();
  processes_[process] = rec;
  return kOk;
}

// Returns wait codes rather than error codes, and advances the simulated clock instead of
// blocking. A process ending in 300 ms waited on for 1000 ms moves the clock 300 ms and signals.
// With a 100 ms timeout, the clock moves 100 ms and the wait times out.
std::uint32_t MemoryMachine::WaitForProcess(Handle process, std::uint32_t timeoutMs) {
  std::lock_guard lk(mu_);
  if (Enter("WaitForSingleObject")) return kWaitFailed;
  ProcessRecord* p = ProcessOf(process);
  if (!p) return kWaitFailed;
  const std::int64_t now = static_cast<std::int64_t>(NowMs());
  if (p->endMs >= 0 && p->endMs <= now) return kWaitObject0;
  // A program that never ends still lets a finite wait pass time on the clock before timing out.
  if (p->endMs < 0) {
    // A program that never ends: an infinite wait would hang the caller for good.
    if (timeoutMs == kInfinite) return kWaitFailed;
    AdvanceLocked(timeoutMs);
    return kWaitTimeout;
  }
  const std::uint64_t remaining = static_cast<std::uint64_t>(p->endMs - now);
  if (timeoutMs == kInfinite || remaining <= timeoutMs) {
    AdvanceLocked(remaining);
    return kWaitObject0;
  }
  AdvanceLocked(timeoutMs);
  return kWaitTimeout;
}

std::uint32_t MemoryMachine::GetExitCodeProcess(Handle process, std::uint32_t& exitCode) {
  std::lock_guard lk(mu_);
  // The code starts at 0 and stays 0 on a failure or an invalid handle.
  exitCode = 0;
  if (auto e = Enter("GetExitCodeProcess")) return *e;
  ProcessRecord* p = ProcessOf(process);
  if (!p) return kErrInvalidHandle;
  const bool ended = p->endMs >= 0 && p->endMs <= static_cast<std::int64_t>(NowMs());
  // A process that has not ended yet reports kStillActive.
  exitCode = ended ? p->exitCode : kStillActive;
  return kOk;
}

std::uint32_t MemoryMachine::TerminateProcess(Handle process, std::uint32_t exitCode) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("TerminateProcess")) return *e;
  ProcessRecord* p = ProcessOf(process);
  if (!p) return kErrInvalidHandle;
  const std::int64_t now = static_cast<std::int64_t>(NowMs());
  // A process that has already ended cannot be terminated and gives access denied.
  if (p->endMs >= 0 && p->endMs <= now) return kErrAccessDenied;
  // Only the first terminate request is recorded in the started entry; later ones keep the first
  // exit code.
  for (StartedProcess& started : started_)
    if (started.pid == p->pid && !started.terminatedWith) started.terminatedWith = exitCode;
  // A program that ignores termination reports success but keeps its old end time and exit code.
  if (p->ignoresTerminate) return kOk;
  p->endMs = now;
  p->exitCode = exitCode;
  return kOk;
}

// The behaviour is keyed by ProgramKey, so "setup.exe", "C:\x\SETUP.EXE" and "Setup" all name the
// same program.
void MemoryMachine::SetProgramBehaviour(const String& exeName, const ProgramBehaviour& behaviour) {
  std::lock_guard lk(mu_);
  behaviours_[ProgramKey(exeName)] = behaviour;
}

void MemoryMachine::QueueProgramBehaviour(const String& exeName, const ProgramBehaviour& behaviour) {
  std::lock_guard lk(mu_);
  queuedBehaviours_[ProgramKey(exeName)].push_back(behaviour);
}

std::vector<MemoryMachine::StartedProcess> MemoryMachine::StartedProcesses() const {
  std::lock_guard lk(mu_);
  return started_;
}

// Counts process handles not yet closed with CloseHandle, whether or not the process has ended.
std::size_t MemoryMachine::OpenProcessHandleCount() const {
  std::lock_guard lk(mu_);
  return processes_.size();
}

// ------------------------------------------------------------------ modules

Handle MemoryMachine::CurrentModule() {
  std::lock_guard lk(mu_);
  if (Enter("GetModuleHandleExW")) return 0;
  return currentModule_;
}

bool MemoryMachine::CurrentModuleIsLibrary() {
  std::lock_guard lk(mu_);
  if (Enter("CurrentModuleIsLibrary")) return false;
  return currentModuleIsLibrary_;
}

// Module 0 is the program itself. A library registered without a backslash is placed beside the
// program: with "C:\App\prog.exe", "x.dll" gives "C:\App\x.dll". An unknown handle gives an empty
// string.
String MemoryMachine::ModuleFileName(Handle module) {
  std::lock_guard lk(mu_);
  if (Enter("GetModuleFileNameW")) return String();
  if (module == 0) return programPath_;
  auto it = libraries_.find(module);
  if (it == libraries_.end()) return String();
  const String& name = it->second->name;
  return name.find(u'\\') != String::npos ? name : FolderOf(programPath_) + name;
}

Handle MemoryMachine::LoadLibrary(const String& name, std::uint32_t& error) {
  std::lock_guard lk(mu_);
  error = kOk;
  if (auto e = Enter("LoadLibraryW", {name})) {
    error = *e;
    return 0;
  }
  // The name is trimmed, and ".DLL" is added when its file part has no dot, so "helper" is looked
  // up as "helper.DLL".
  String request = Trim(name);
  String file = FileNameOf(request);
  if (file.find(u'.') == String::npos) {
    file += u".DLL";
    request += u".DLL";
  }
  const bool requestHasFolder = request.find(u'\\') != String::npos || request.find(u'/') != String::npos;
  // A request with a folder must match a library's full registered path, or the file name of a
  // library registered without one. A request without a folder matches any library's file name.
  // All comparisons ignore case, and the first match in libraries_ order wins.
  for (auto& [handle, lib] : libraries_) {
    const bool libHasFolder = lib->name.find(u'\\') != String::npos;
    bool match;
    if (requestHasFolder)
      match = libHasFolder ? Upper(lib->name) == Upper(request) : Upper(lib->name) == Upper(file);
    else
      match = Upper(FileNameOf(lib->name)) == Upper(file);
    if (match) {
      // Each successful load returns the library's registration handle and raises its reference
      // count. FreeLibrary lowers it again.
      ++lib->refCount;
      return handle;
    }
  }
  error = kErrModNotFound;
  return 0;
}

void* MemoryMachine::GetProcAddress(Handle module, const char* name) {
  std::lock_guard lk(mu_);
  // Ordinals (values below 0x10000) are not exported by registered libraries.
  const bool byName = name != nullptr && reinterpret_cast<std::uintptr_t>(name) >= 0x10000;
  // The subject is the procedure name converted from UTF-8, or empty for an ordinal, so ordinal
  // lookups are still counted.
  if (Enter("GetProcAddress", {byName ? FromUtf8(name) : String()})) return nullptr;
  if (!byName) return nullptr;
  auto it = libraries_.find(module);
  // A library whose reference count has fallen to zero exports nothing, unless SetCurrentModule
  // has made it resident.
  if (it == libraries_.end() || (it->second->refCount == 0 && !it->second->resident)) return nullptr;
  // Export names are looked up exactly, with case mattering.
  auto e = it->second->exports.find(name);
  return e == it->second->exports.end() ? nullptr : e->second;
}

void MemoryMachine::FreeLibrary(Handle module) {
  std::lock_guard lk(mu_);
  if (Enter("FreeLibrary")) return;
  auto it = libraries_.find(module);
  // The count never drops below zero, and the library stays registered so a later LoadLibrary
  // finds it again.
  if (it != libraries_.end() && it->second->refCount > 0) --it->second->refCount;
}

String MemoryMachine::LoadString(Handle module, std::uint32_t id) {
  std::lock_guard lk(mu_);
  if (Enter("LoadStringW")) return String();
  const std::map<std::uint32_t, String>* table = nullptr;
  // Module 0 reads the program's own strings. A library's strings are readable only while it is
  // loaded or resident.
  if (module == 0) {
    table = &programStrings_;
  } else if (auto it = libraries_.find(module);
             it != libraries_.end() && (it->second->refCount > 0 || it->second->resident)) {
    table = &it->second->strings;
  }
  if (!table) return String();
  auto s = table->find(id & 0xFFFFu);  // string identifiers are 16 bits: higher bits are not looked at
  return s == table->end() ? String() : s->second;
}

std::uint32_t MemoryMachine::SetErrorMode(std::uint32_t mode) {
  std::lock_guard lk(mu_);
  if (Enter("SetErrorMode")) return 0;
  const std::uint32_t previous = errorMode_;
  errorMode_ = mode;
  // Every mode set is appended to the history, in order. A failed call leaves both the mode and
  // the history unchanged and returns 0.
  errorModes_.push_back(mode);
  return previous;
}

void MemoryMachine::ExitProcess(std::uint32_t exitCode) {
  {
    // Enter's result is ignored, so only a throwing injection can stop the exit. The lock is
    // dropped before ProcessExit is thrown, so whoever catches it can query the machine.
    std::lock_guard lk(mu_);
    Enter("ExitProcess");
    exitCode_ = exitCode;
  }
  // ProcessExit takes the place of ending the process. The caller must catch it, and ExitCode then
  // reports the stored code.
  throw ProcessExit{exitCode};
}

void MemoryMachine::TerminateCurrentProcess(std::uint32_t exitCode) {
  {
    std::lock_guard lk(mu_);
    // Counted under the same name as terminating another process by handle, so injections and
    // counts for "TerminateProcess" cover both.
    Enter("TerminateProcess");
    exitCode_ = exitCode;
  }
  throw ProcessExit{exitCode};
}

// The returned handle is the one LoadLibrary returns when a request matches this name, and the one
// GetProcAddress and LoadString look up.
Handle MemoryMachine::RegisterLibrary(const String& name, std::map<std::string, void*> exports,
                                      std::map<std::uint32_t, String> strings) {
  std::lock_guard lk(mu_);
  auto lib = std::make_unique<Library>();
  lib->name = name;
  lib->exports = std::move(exports);
  lib->strings = std::move(strings);
  const Handle h = NewHandle();
  libraries_[h] = std::move(lib);
  return h;
}

void MemoryMachine::SetProgramStrings(std::map<std::uint32_t, String> strings) {
  std::lock_guard lk(mu_);
  programStrings_ = std::move(strings);
}

void MemoryMachine::SetProgramPath(const String& path) {
  std::lock_guard lk(mu_);
  programPath_ = path;
}

void MemoryMachine::SetCurrentModule(Handle module, bool isLibrary) {
  std::lock_guard lk(mu_);
  currentModule_ = module;
  currentModuleIsLibrary_ = isLibrary;
  // A resident module keeps its exports and strings readable however often FreeLibrary is called.
  // No shown call makes it non-resident again.
  if (auto it = libraries_.find(module); it != libraries_.end()) it->second->resident = true;
}

std::uint32_t MemoryMachine::LibraryRefCount(const String& name) const {
  std::lock_guard lk(mu_);
  // Matches the name exactly as registered, ignoring case, so a full path must be given for a
  // library registered with one.
  for (const auto& [h, lib] : libraries_)
    if (Upper(lib->name) == Upper(name)) return lib->refCount;
  return 0;
}

std::uint32_t MemoryMachine::ErrorMode() const {
  std::lock_guard lk(mu_);
  return errorMode_;
}

std::vector<std::uint32_t> MemoryMachine::ErrorModeHistory() const {
  std::lock_guard lk(mu_);
  return errorModes_;
}

std::optional<std::uint32_t> MemoryMachine::ExitCode() const {
  std::lock_guard lk(mu_);
  return exitCode_;
}

// ------------------------------------------------------------------ clock

FileTime MemoryMachine::MakeFileTime(int year, int month, int day, int hour, int minute, int second,
                                     int milliseconds) {
  // For 2024-01-15 08:00, DaysFromCivil gives 19737 days since 1970, and adding kDays1601To1970
  // gives 154511 days. The result is 154511 × kTicksPerDay plus 28,800,000 ms × kTicksPerMs.
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                            kDays1601To1970;
  const std::int64_t ms = ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + milliseconds;
  return static_cast<FileTime>(days) * kTicksPerDay + static_cast<FileTime>(ms) * kTicksPerMs;
}

LocalTime MemoryMachine::SplitFileTime(FileTime time) {
  LocalTime t;
  // Day count and time of day are split before converting, so the calendar date and the clock
  // fields are computed separately.
  const std::int64_t days = static_cast<std::int64_t>(time / kTicksPerDay) - kDays1601To1970;
  std::uint64_t ms = (time % kTicksPerDay) / kTicksPerMs;
  const CivilDate date = CivilFromDays(days);
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  // Sunday is 0. The +7 keeps days before 1970, whose remainder is negative, in range: day -1
  // gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
  t.dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  t.milliseconds = static_cast<int>(ms % 1000);
  ms /= 1000;
  t.second = static_cast<int>(ms % 60);
  ms /= 60;
  t.minute = static_cast<int>(ms % 60);
  t.hour = static_cast<int>(ms / 60);
  return t;
}

LocalTime MemoryMachine::GetLocalTime() {
  std::lock_guard lk(mu_);
  Enter("GetLocalTime");
  // Each offset minute is 60 × 10,000,000 ticks, so +60 adds 36,000,000,000 ticks. A result before
  // the FileTime epoch is clamped to 0 rather than wrapping. Only a throwing injection affects
  // this call.
  const std::int64_t local = static_cast<std::int64_t>(utc_) + offsetMinutes_ * 60 * 10000000;
  return SplitFileTime(static_cast<FileTime>(std::max<std::int64_t>(local, 0)));
}

FileTime MemoryMachine::GetSystemTimeAsFileTime() {
  std::lock_guard lk(mu_);
  Enter("GetSystemTimeAsFileTime");
  return utc_;
}

LocalTime MemoryMachine::FileTimeToLocalTime(FileTime utc) {
  std::lock_guard lk(mu_);
  // A failure returns a default LocalTime instead of an error.
  if (Enter("FileTimeToLocalFileTime")) return LocalTime{};
  const std::int64_t local = static_cast<std::int64_t>(utc) + offsetMinutes_ * 60 * 10000000;
  return SplitFileTime(static_cast<FileTime>(std::max<std::int64_t>(local, 0)));
}

// Passes simulated time; no real time is spent beyond the yield and the bounded wait for a box.
void MemoryMachine::Sleep(std::uint32_t milliseconds) {
  std::unique_lock lk(mu_);
  Enter("Sleep");
  // A worker thread (such as a message box's closing thread) must not run
  // ahead of a box that the test expects to stay open: wait for it to open.
  if (std::this_thread::get_id() != uiThread_ && WaitBoxPending())
    cv_.wait_for(lk, std::chrono::milliseconds(safetyTimeoutMs_), [&] { return !WaitBoxPending(); });
  // The clock moves only after any pending box has opened, so time cannot pass that the box's
  // owner has not seen.
  AdvanceLocked(milliseconds);
  lk.unlock();
  // Yielding with the lock released lets other threads, such as a box waiting on cv_, run before
  // this thread continues.
  std::this_thread::yield();
}

void MemoryMachine::SetUtc(FileTime utc) {
  std::lock_guard lk(mu_);
  utc_ = utc;
}

void MemoryMachine::SetLocalTime(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds) {
  std::lock_guard lk(mu_);
  const std::int64_t local = static_cast<std::int64_t>(MakeFileTime(year, month, day, hour, minute, second, milliseconds));
  // Stores UTC using the offset in force at this call. Set the time-zone offset first: changing it
  // afterwards shifts what GetLocalTime reads.
  utc_ = static_cast<FileTime>(local - offsetMinutes_ * 60 * 10000000);
}

void MemoryMachine::SetTimeZoneOffsetMinutes(int minutes) {
  std::lock_guard lk(mu_);
  offsetMinutes_ = minutes;
}

void MemoryMachine::Advance(std::uint64_t milliseconds) {
  std::lock_guard lk(mu_);
  AdvanceLocked(milliseconds);
}

// ------------------------------------------------------------------ windows and dialogs

bool MemoryMachine::WaitBoxPending() const { return !boxScript_.empty() && boxScript_.front().waitForEndDialog; }

// boxDefault_ overrides everything. Otherwise the low four style bits pick the button set and bits
// 8 to 11 pick the default button: 0x104 picks the Yes/No set and its second button, kIdNo. An
// unknown set falls back to the OK-only set, and an index past the set to its first button.
int MemoryMachine::DefaultButton(std::uint32_t style) const {
  if (boxDefault_) return *boxDefault_;
  static const std::vector<int> kButtons[] = {
      {kIdOk}, {kIdOk, kIdCancel}, {kIdAbort, kIdRetry, kIdIgnore}, {kIdYes, kIdNo, kIdCancel},
      {kIdYes, kIdNo}, {kIdRetry, kIdCancel}, {kIdCancel, 10, 11}};
  const std::size_t set = style & 0xF;
  const std::vector<int>& buttons = set < std::size(kButtons) ? kButtons[set] : kButtons[0];
  const std::size_t def = (style >> 8) & 0xF;
  return def < buttons.size() ? buttons[def] : buttons[0];
}

int MemoryMachine::MessageBox(const String& text, const String& caption, std::uint32_t style) {
  std::unique_lock lk(mu_);
  // An injected failure returns 0 and records no box.
  if (Enter("MessageBoxW", {caption})) return 0;
  MessageBoxRecord rec{text, caption, style, 0, 0, false, false};
  BoxScript script;
  const bool scripted = !boxScript_.empty();
  if (scripted) {
    script = boxScript_.front();
    boxScript_.erase(boxScript_.begin());
  }
  // A box that is unscripted, or scripted with a plain answer, returns at once and is recorded.
  if (!scripted || !script.waitForEndDialog) {
    rec.result = scripted ? script.answer : DefaultButton(style);
    boxes_.push_back(rec);
    return rec.result;
  }
  // A box that waits for EndDialog shows as a dialog window, so FindWindow and EndDialog can reach
  // it from another thread.
  auto window = std::make_shared<Window>();
  window->handle = NewHandle();
  window->className = u"#32770";
  window->title = caption;
  window->messageBox = true;
  // The record is later reached by index because other boxes may be appended to boxes_ while this
  // one waits.
  window->boxIndex = boxes_.size();
  rec.window = window->handle;
  boxes_.push_back(rec);
  windows_.push_back(window);
  // Wakes threads parked in Sleep, since the script entry has been taken and no box is pending any
  // more.
  cv_.notify_all();
  // The safety timeout is measured in real time. If it runs out, the box answers with its default
  // button and is marked as timed out.
  const bool ended =
      cv_.wait_for(lk, std::chrono::milliseconds(safetyTimeoutMs_), [&] { return window->ended; });
  MessageBoxRecord& stored = boxes_[window->boxIndex];
  stored.endedByEndDialog = ended;
  stored.safetyTimeout = !ended;
  stored.result = ended ? window->result : DefaultButton(style);
  // Marked ended in the timeout case too, so a late EndDialog finds no open window.
  window->ended = true;
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  cv_.notify_all();
  return stored.result;
}

// An empty class name or title matches anything, and comparisons ignore case. Windows are searched
// in creation order, and ended windows are skipped.
Handle MemoryMachine::FindWindow(const String& className, const String& title) {
  std::lock_guard lk(mu_);
  if (Enter("FindWindowW", {title})) return 0;
  for (const auto& w : windows_) {
    if (w->ended) continue;
    if (!className.empty() && Upper(className) != Upper(w->className)) continue;
    if (!title.empty() && Upper(title) != Upper(w->title)) continue;
    return w->handle;
  }
  return 0;
}

// An empty title matches only windows whose title is empty.
Handle MemoryMachine::FindWindowByTitle(const String& title) {
  std::lock_guard lk(mu_);
  if (Enter("FindWindowW", {title})) return 0;
  for (const auto& w : windows_)
    if (!w->ended && Upper(title) == Upper(w->title)) return w->handle;
  return 0;
}

bool MemoryMachine::EndDialog(Handle window, int result) {
  std::lock_guard lk(mu_);
  if (Enter("EndDialog")) return false;
  // Any open window accepts the call and it is recorded, but only a message box actually ends. A
  // plain window stays open and may be ended again.
  for (const auto& w : windows_) {
    if (w->handle != window || w->ended) continue;
    endDialogs_.emplace_back(window, result);
    if (w->messageBox) {
      w->ended = true;
      w->result = result;
      cv_.notify_all();
    }
    return true;
  }
  return false;
}

std::uintptr_t MemoryMachine::SendCopyData(Handle window, std::uintptr_t dataWord, const Bytes& data) {
  std::lock_guard lk(mu_);
  if (Enter("SendMessageW")) return 0;
  // Data is recorded only for an open window, which then returns the configured answer. Any other
  // handle returns 0.
  for (const auto& w : windows_) {
    if (w->handle == window && !w->ended) {
      copyData_.push_back(CopyDataRecord{window, dataWord, data});
      return copyDataAnswer_;
    }
  }
  return 0;
}

int MemoryMachine::ShowDialog(const DialogRequest& request) {
  std::lock_guard lk(mu_);
  // An injected failure returns -1 without recording the request.
  if (Enter("ShowDialog", {request.title})) return -1;
  dialogs_.push_back(request);
  // Scripted answers are used first in first out; once they run out, every dialog gets the
  // default.
  if (dialogScript_.empty()) return dialogDefault_;
  const int answer = dialogScript_.front();
  dialogScript_.erase(dialogScript_.begin());
  return answer;
}

void MemoryMachine::ScriptMessageBox(int answer) {
  std::lock_guard lk(mu_);
  boxScript_.push_back(BoxScript{answer, false});
}

void MemoryMachine::ScriptMessageBoxWaitForEndDialog() {
  std::lock_guard lk(mu_);
  // The answer is unused because the result comes from EndDialog or from the box's default button.
  boxScript_.push_back(BoxScript{0, true});
}

void MemoryMachine::SetMessageBoxDefault(std::optional<int> answer) {
  std::lock_guard lk(mu_);
  boxDefault_ = answer;
}

// Bounds in real time how long MessageBox and Sleep wait for each other.
void MemoryMachine::SetSafetyTimeoutMs(std::uint32_t ms) {
  std::lock_guard lk(mu_);
  safetyTimeoutMs_ = ms;
}

void MemoryMachine::SetUiThread(std::thread::id id) {
  std::lock_guard lk(mu_);
  uiThread_ = id;
}

std::vector<MemoryMachine::MessageBoxRecord> MemoryMachine::MessageBoxes() const {
  std::lock_guard lk(mu_);
  return boxes_;
}

void MemoryMachine::ScriptDialog(int answer) {
  std::lock_guard lk(mu_);
  dialogScript_.push_back(answer);
}

void MemoryMachine::SetDialogDefault(int answer) {
  std::lock_guard lk(mu_);
  dialogDefault_ = answer;
}

std::vector<DialogRequest> MemoryMachine::Dialogs() const {
  std::lock_guard lk(mu_);
  return dialogs_;
}

Handle MemoryMachine::AddWindow(const String& className, const String& title) {
  std::lock_guard lk(mu_);
  auto w = std::make_shared<Window>();
  w->handle = NewHandle();
  w->className = className;
  w->title = title;
  windows_.push_back(w);
  return w->handle;
}

void MemoryMachine::RemoveWindow(Handle window) {
  std::lock_guard lk(mu_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    // Message-box windows are skipped here; they leave only when their MessageBox call returns.
    if ((*it)->handle != window || (*it)->messageBox) continue;
    windows_.erase(it);
    return;
  }
}

void MemoryMachine::SetCopyDataAnswer(std::uintptr_t answer) {
  std::lock_guard lk(mu_);
  copyDataAnswer_ = answer;
}

std::vector<MemoryMachine::CopyDataRecord> MemoryMachine::CopyDataSent() const {
  std::lock_guard lk(mu_);
  return copyData_;
}

std::vector<std::pair<Handle, int>> MemoryMachine::EndDialogCalls() const {
  std::lock_guard lk(mu_);
  return endDialogs_;
}

// ------------------------------------------------------------------ event log

Handle MemoryMachine::RegisterEventSource(const String& sourceName) {
  std::lock_guard lk(mu_);
  if (Enter("RegisterEventSourceW", {sourceName})) return 0;
  const Handle h = NewHandle();
  // Events store the source name rather than the handle, so they keep their source after it is
  // deregistered.
  eventSources_[h] = sourceName;
  return h;
}

std::uint32_t MemoryMachine::ReportEvent(Handle source, std::uint16_t type, std::uint16_t category,
                                         std::uint32_t eventId, const String& userSid,
                                         const std::vector<String>& strings) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("ReportEventW", {userSid})) return *e;
  auto it = eventSources_.find(source);
  // An unknown or deregistered handle records nothing.
  if (it == eventSources_.end()) return kErrInvalidHandle;
  events_.push_back(EventRecord{it->second, type, category, eventId, userSid, strings});
  return kOk;
}

void MemoryMachine::DeregisterEventSource(Handle source) {
  std::lock_guard lk(mu_);
  if (Enter("DeregisterEventSource")) return;
  eventSources_.erase(source);
}

std::vector<MemoryMachine::EventRecord> MemoryMachine::Events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::size_t MemoryMachine::OpenEventSourceCount() const {
  std::lock_guard lk(mu_);
  return eventSources_.size();
}

// ------------------------------------------------------------------ shared memory

std::size_t MemoryMachine::OpenMappingCount() const {
  std::lock_guard lk(mu_);
  return mappings_.size();
}

// Each view address counts as many times as it was mapped without being unmapped.
std::size_t MemoryMachine::MappedViewCount() const {
  std::lock_guard lk(mu_);
  std::size_t count = 0;
  for (const auto& [view, entry] : views_) count += static_cast<std::size_t>(entry.second);
  return count;
}

// Named blocks are found without regard to case through weak references, so a block lives only
// while a mapping handle, a view or a hold keeps it. Once all are gone, a later create starts from
// fresh zeroed memory. An unnamed block is never shared.
std::uint32_t MemoryMachine::CreateSharedMemory(const String& name, std::uint32_t size, Handle& mapping,
                                                bool& alreadyExisted) {
  std::lock_guard lk(mu_);
  mapping = 0;
  alreadyExisted = false;
  if (auto e = Enter("CreateFileMappingW", {name})) return *e;
  std::shared_ptr<SharedBlock> block;
  // Looking up a new name with operator[] leaves an empty weak entry behind.
  if (!name.empty()) block = blocks_[Upper(name)].lock();
  // An existing block is reused whatever size is asked for, and the size check below applies only
  // to a new block.
  if (block) {
    alreadyExisted = true;
  } else {
    if (size == 0) return kErrInvalidParameter;
    block = std::make_shared<SharedBlock>();
    block->name = name;
    block->memory.assign(size, 0);
    if (!name.empty()) blocks_[Upper(name)] = block;
  }
  mapping = NewHandle();
  mappings_[mapping] = block;
  return kOk;
}

// Every view of a block returns the same address, the start of its memory. A size larger than the
// block gives null.
void* MemoryMachine::MapSharedMemory(Handle mapping, std::uint32_t size) {
  std::lock_guard lk(mu_);
  if (Enter("MapViewOfFile")) return nullptr;
  auto it = mappings_.find(mapping);
  if (it == mappings_.end() || size > it->second->memory.size()) return nullptr;
  void* view = it->second->memory.data();
  auto& v = views_[view];
  // The view keeps its own reference, so the memory stays valid after CloseHandle of the mapping.
  v.first = it->second;
  ++v.second;
  return view;
}

void MemoryMachine::UnmapSharedMemory(void* view) {
  std::lock_guard lk(mu_);
  if (Enter("UnmapViewOfFile")) return;
  auto it = views_.find(view);
  if (it == views_.end()) return;
  // Each unmap lowers the address's count. An unknown address is ignored.
  if (--it->second.second == 0) views_.erase(it);
}

// A test-side call, neither counted nor injectable. The held reference keeps the block alive past
// every handle and view, and a block that already exists is returned whatever size is asked for.
std::uint8_t* MemoryMachine::HoldSharedMemory(const String& name, std::uint32_t size) {
  std::lock_guard lk(mu_);
  std::shared_ptr<SharedBlock> block = blocks_[Upper(name)].lock();
  if (!block) {
    block = std::make_shared<SharedBlock>();
    block->name = name;
    // A new block gets at least one byte, so data() points at real memory even for size 0.
    block->memory.assign(std::max<std::uint32_t>(size, 1), 0);
    blocks_[Upper(name)] = block;
  }
  heldBlocks_.push_back(block);
  return block->memory.data();
}

}  // namespace qv::platform
