/*
 * Converts between the entry list's access-right sets and Windows file and generic access masks,
 * and reads and writes a file's discretionary access list through the platform layer. SetFileName
 * checks the path's drive type and volume and finds the host whose accounts apply, which for a
 * mapped network drive is the server of its connection. It then calls RefreshSecurity, which
 * resolves each entry's SID to an account and merges consecutive entries of one SID into one item.
 * The items can be edited with AddEntry, RemoveEntry, ClearAll, GrantAll and DenyAll, and
 * SetSecurity writes them back as a new list. Results of reading and writing go to OnGetSecurity
 * and OnSetSecurity as an error code and a location number; only name lookups and bad indexes
 * throw EFileSecurityError.
 */
#include "connect/ntfilesecurity.h"

namespace qv {

using namespace platform;

namespace {

// One right of a TAccessSet with its bits in a file-specific mask and in a generic mask; SetToMask
// and MaskToSet both walk the table below.
struct Column {
  TFileAccess right;
  std::uint32_t fileMask;
  std::uint32_t genericMask;
};
constexpr Column kColumns[] = {
    {faRead, kFileGenericRead, kGenericReadMask},
    {faWrite, kFileGenericWrite, kGenericWriteMask},
    {faExecute, kFileGenericExecute, kGenericExecute},
    {faDelete, kDelete, kDelete},
    {faChangePermissions, kWriteDac, kWriteDac},
    {faTakeOwnership, kWriteOwner, kWriteOwner},
};

// faAll maps straight to the full mask; any other set is the OR of its columns, e.g.
// faRead|faDelete with generic false gives kFileGenericRead|kDelete.
std::uint32_t SetToMask(TAccessSet set, bool generic) {
  if (set == faAll) return generic ? kGenericAll : kFileAllAccess;
  std::uint32_t mask = 0;
  for (const Column& c : kColumns)
    if (set & c.right) mask |= generic ? c.genericMask : c.fileMask;
  return mask;
}

// A right counts only when every one of its bits is in mask; bits that belong to no column are
// ignored, and only the exact full mask gives faAll.
TAccessSet MaskToSet(std::uint32_t mask, bool generic) {
  if (mask == (generic ? kGenericAll : kFileAllAccess)) return faAll;
  TAccessSet set = 0;
  for (const Column& c : kColumns) {
    const std::uint32_t bits = generic ? c.genericMask : c.fileMask;
    if ((mask & bits) == bits) set |= c.right;
  }
  return set;
}

// The location a failed read or write of the access list is reported
// with: the step that failed.
std::uint32_t ReadLocation(DaclStep step) {
  // Location number reported with a failed read; any step not listed, None included, gives 1.
  switch (step) {
    case DaclStep::GetSecurityDescriptorDacl: return 2;
    case DaclStep::GetAclInformation: return 3;
    case DaclStep::GetAce: return 4;
    default: return 1;  // reading the descriptor
  }
}

std::uint32_t WriteLocation(DaclStep step) {
  // Location number reported with a failed write; any step not listed gives 12.
  switch (step) {
    case DaclStep::GetAce: return 4;
    case DaclStep::InitializeAcl: return 6;
    case DaclStep::ConvertSid: return 7;
    case DaclStep::AddAccessAllowedAce: return 8;
    case DaclStep::AddAccessDeniedAce: return 9;
    case DaclStep::InitializeSecurityDescriptor: return 10;
    case DaclStep::SetSecurityDescriptorDacl: return 11;
    default: return 12;  // storing the descriptor on the file
  }
}

// Account names are resolved into buffers of this size; longer ones fail
// the way the system call does.
constexpr std::size_t kMaxAccountName = 256;
// Both limits are checked only in RefreshSecurity, on the names LookupAccountSid returns.
constexpr std::size_t kMaxDomainName = 15;

}  // namespace

std::uint32_t AccessSetToFileMask(TAccessSet set) { return SetToMask(set, false); }
std::uint32_t AccessSetToGenericMask(TAccessSet set) { return SetToMask(set, true); }
TAccessSet FileMaskToAccessSet(std::uint32_t mask) { return MaskToSet(mask, false); }
TAccessSet GenericMaskToAccessSet(std::uint32_t mask) { return MaskToSet(mask, true); }

// Index is checked against EntryCount; out of range throws with the index and the file name in the
// message.
TSecurityListItem& TNTFileSecurity::Item(int index) {
  if (index < 0 || index >= EntryCount())
    throw EFileSecurityError(u"Index [" + ToString(index) + u"] is out of bounds for |" + fileName_ + u"|");
  return items_[static_cast<std::size_t>(index)];
}

const TSecurityListItem& TNTFileSecurity::Item(int index) const {
  // Shares the bounds check of the non-const overload; nothing is modified through the cast.
  return const_cast<TNTFileSecurity*>(this)->Item(index);
}

// Without a handler the result is dropped.
void TNTFileSecurity::ReportGet(std::uint32_t error, std::uint32_t location) {
  if (OnGetSecurity) OnGetSecurity(*this, error, location);
}

void TNTFileSecurity::ReportSet(std::uint32_t error, std::uint32_t location) {
  if (OnSetSecurity) OnSetSecurity(*this, error, location);
}

// items_ and entries_ are kept parallel: entries_[i] is items_[i].Name, so both are always changed
// together.
void TNTFileSecurity::ClearEntries() {
  items_.clear();
  entries_.clear();
}

// Accounts of BUILTIN and NT AUTHORITY, and accounts without a domain, are
// defined on the file's host machine; others in their own domain.
String TNTFileSecurity::ServerFor(const String& domain) const {
  if (domain.empty() || EqualsNoCaseAscii(domain, u"BUILTIN") || EqualsNoCaseAscii(domain, u"NT AUTHORITY"))
    return hostName_;
  return domain;
}

// location is not used. 13 and 14 are the drive-type codes SetFileName reports; other codes take
// the system's text, cut to 1024 characters.
String TNTFileSecurity::GetMessageString(std::uint32_t error, std::uint32_t location) {
  switch (error) {
    case 0: return u"Operation was successfull.";
    case 13: return u"Unable to determine drive type.";
    case 14: return u"The root directory does not exist.";
    case kNoAclSupport: return u"The file system does not support Access Control Lists.";
    case kNoSecurityInformation: return u"The object has no security information.";
    default: {
      String text = Current().FormatSystemMessage(error);
      if (text.size() > 1024) text.resize(1024);
      return text;
    }
  }
}

void TNTFileSecurity::SetFileName(StringView value) {
  // Setting the current name again returns here and does not read the access list again;
  // RefreshSecurity does that.
  if (value == fileName_) return;
  Platform& os = Current();
  if (os.GetComputerName(localMachine_) != kOk) localMachine_.clear();
  hostName_ = localMachine_;
  volumeName_.clear();
  fileSystemName_.clear();
  volumeSerialNumber_ = 0;
  isFile_ = isDirectory_ = isRemote_ = false;
  // An empty name only forgets the current one: it names no file to report on.
  if (value.empty()) {
    fileName_.clear();
    ClearEntries();
    return;
  }

  String name(value);
  String drive;
  // "C:\dir\f" gives drive "C:"; "\\srv\share\f" gives "\\srv\share"; "\\srv" with no further
  // backslash is taken whole. A relative path leaves drive empty and root "\".
  if (name.size() >= 2 && name[1] == u':') {
    drive = name.substr(0, 2);
  } else if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\') {
    const std::size_t server = name.find(u'\\', 2);
    const std::size_t share = server == String::npos ? String::npos : name.find(u'\\', server + 1);
    drive = share == String::npos ? name : name.substr(0, share);
  }
  // A bare drive or share such as "C:" becomes "C:\", so that it names the root directory.
  if (!drive.empty() && name == drive) name += u'\\';
  String root = drive + u"\\";

  // Drive-type failures clear the name and report 13 or 14 with location 0.
  switch (os.GetDriveType(root)) {
    case DriveType::Unknown:
      fileName_.clear();
      ReportGet(13, 0);
      return;
    case DriveType::NoRootDir:
      fileName_.clear();
      ReportGet(14, 0);
      return;
    case DriveType::Remote:
      isRemote_ = true;
      if (drive.size() == 2) {
        // The connection name \\server\share of the mapped drive names the
        // host whose accounts the entries belong to.
        String universal;
        // E.g. universal "\\srv\share\dir": server is 5, share is 11, connection "\\srv\share",
        // hostName_ "srv", root "\\srv\share\". The size check keeps find from position 2 in
        // range.
        if (os.GetUniversalName(name, universal) == kOk && universal.size() > 2) {
          const std::size_t server = universal.find(u'\\', 2);
          const std::size_t share = server == String::npos ? String::npos : universal.find(u'\\', server + 1);
          const String connection = share == String::npos ? universal : universal.substr(0, share);
          if (server != String::npos) hostName_ = connection.substr(2, server - 2);
          root = connection + u"\\";
        }
      }
      break;
    default:
      break;
  }

  std::uint32_t flags = 0;
  const std::uint32_t status = os.GetVolumeInformation(root, flags, fileSystemName_, &volumeName_, &volumeSerialNumber_);
  // A failed volume query clears the name and reports the system status with location 0.
  if (status != kOk) {
    fileName_.clear();
    ReportGet(status, 0);
    return;
  }
  isFile_ = os.FileExists(name);
  isDirectory_ = os.DirectoryExists(name);
  // Without persistent ACL support the name is dropped and the entries cleared.
  if ((flags & kFsPersistentAcls) == 0) {
    fileName_.clear();
    ClearEntries();
    ReportGet(kNoAclSupport, 0);
    return;
  }
  fileName_ = name;
  // Only here does fileName_ keep the name, and only then are the entries read.
  RefreshSecurity();
}

void TNTFileSecurity::RefreshSecurity() {
  // With no file name the entries are left as they are.
  if (fileName_.empty()) {
    ReportGet(kErrFileNotFound, 0);
    return;
  }
  // Entries are cleared first, so every failure below leaves the list empty.
  ClearEntries();
  Platform& os = Current();
  Dacl dacl;
  DaclStep step = DaclStep::None;
  const std::uint32_t status = os.GetFileDacl(fileName_, dacl, &step);
  if (status != kOk) {
    ReportGet(status, ReadLocation(step));
    return;
  }
  // No list, or a list with no entries, is reported as kNoSecurityInformation at location 3.
  if (!dacl.present || dacl.entries.empty()) {
    ReportGet(kNoSecurityInformation, 3);
    return;
  }

  std::vector<TSecurityListItem> items;
  TSecurityListItem current;
  bool started = false;
  for (const Ace& ace : dacl.entries) {
    AccountName account;
    // Each SID is resolved on hostName_; any failure ends the read at location 5 and drops the
    // items gathered so far.
    std::uint32_t rc = os.LookupAccountSid(ace.sid, account, hostName_);
    if (rc == kOk && (account.name.size() > kMaxAccountName || account.domain.size() > kMaxDomainName))
      rc = kErrInsufficientBuffer;
    if (rc != kOk) {
      ReportGet(rc, 5);
      return;
    }
    // Consecutive entries of one account (one SID) merge; two accounts of
    // one name (a domain's and this machine's) stay apart.
    if (!started || !EqualsNoCaseAscii(ace.sid, current.Sid)) {
      if (started) items.push_back(current);
      current = TSecurityListItem{};
      current.Name = account.name;
      current.Sid = ace.sid;
      current.ServerName = ServerFor(account.domain);
      // sidType values up to 8 are cast unchanged; larger ones become seNone.
      current.EntryType = account.sidType > 8 ? seNone : static_cast<SecurityEntry>(account.sidType);
      started = true;
    }
    // Other entry types still start or continue their account's item but add no rights.
    if (ace.type != kAceAllowed && ace.type != kAceDenied) continue;
    const bool allowed = ace.type == kAceAllowed;
    // For a directory, container-inherit entries give directory rights read as file masks and the
    // rest give file rights read as generic masks. A later entry of the same kind replaces the
    // earlier set, since it is assigned, not ORed.
    if (isDirectory_ && (ace.flags & kAceContainerInherit)) {
      (allowed ? current.DirectoryAllowed : current.DirectoryDenied) = FileMaskToAccessSet(ace.mask);
    } else if (isDirectory_) {
      (allowed ? current.FileAllowed : current.FileDenied) = GenericMaskToAccessSet(ace.mask);
    } else {
      (allowed ? current.FileAllowed : current.FileDenied) = FileMaskToAccessSet(ace.mask);
    }
  }
  // The loop ran at least once (the list is not empty), so current holds the last account.
  items.push_back(current);
  items_ = std::move(items);
  for (const TSecurityListItem& item : items_) entries_.push_back(item.Name);
  ReportGet(kOk, 0);
}

void TNTFileSecurity::SetSecurity() {
  if (fileName_.empty()) {
    ReportSet(kErrFileNotFound, 0);
    return;
  }
  Platform& os = Current();
  // Each entry is written back with the SID it was read with (or AddEntry
  // resolved); only an entry without one is looked up by name, and every
  // such name must resolve before anything is written.
  for (const TSecurityListItem& item : items_) {
    // First pass: every name without a SID must resolve before anything is written;
    // kErrInsufficientBuffer is accepted here. The SID found is not kept; the second loop looks it
    // up again.
    if (!item.Sid.empty()) continue;
    String sid;
    const std::uint32_t rc = os.LookupAccountName(item.Name, sid, hostName_);
    if (rc != kOk && rc != kErrInsufficientBuffer) throw EFileSecurityError(os.FormatSystemMessage(rc));
  }

  Dacl dacl;
  dacl.present = true;
  auto add = [&](std::uint8_t type, TAccessSet set, bool generic, std::uint8_t flags, const String& sid) {
    // Empty sets write no entry, so the new list holds no zero masks.
    if (set == 0) return;
    dacl.entries.push_back(Ace{type, flags, generic ? AccessSetToGenericMask(set) : AccessSetToFileMask(set), sid});
  };
  for (const TSecurityListItem& item : items_) {
    String sid = item.Sid;
    if (sid.empty()) {
      const std::uint32_t rc = os.LookupAccountName(item.Name, sid, hostName_);
      if (rc != kOk) {
        ReportSet(rc, 7);
        return;
      }
    }
    // Denied entries come before allowed ones for each item. The masks and flags mirror how
    // RefreshSecurity reads them back: file rights as generic masks with object-inherit and
    // inherit-only, directory rights as file masks with container-inherit.
    if (isDirectory_) {
      add(kAceDenied, item.FileDenied, true, kAceObjectInherit | kAceInheritOnly, sid);
      add(kAceAllowed, item.FileAllowed, true, kAceObjectInherit | kAceInheritOnly, sid);
      add(kAceDenied, item.DirectoryDenied, false, kAceContainerInherit, sid);
      add(kAceAllowed, item.DirectoryAllowed, false, kAceContainerInherit, sid);
    } else {
      add(kAceDenied, item.FileDenied, false, kAceObjectInherit, sid);
      add(kAceAllowed, item.FileAllowed, false, kAceObjectInherit, sid);
    }
  }
  DaclStep step = DaclStep::None;
  // A write failure is reported with the location of the step that failed.
  const std::uint32_t rc = os.SetFileDacl(fileName_, dacl, &step);
  if (rc != kOk) {
    ReportSet(rc, WriteLocation(step));
    return;
  }
  ReportSet(kOk, 0);
}

int TNTFileSecurity::AddEntry(StringView serverName, StringView name) {
  Platform& os = Current();
  // Both look-ups ask the given server, whose account the entry is for;
  // the SID it resolved is the one written back.
  const String server(serverName);
  String sid;
  // The name is resolved to a SID on server, and the SID back to an account for its domain and
  // type; either failure throws and nothing is added.
  std::uint32_t rc = os.LookupAccountName(String(name), sid, server);
  AccountName account;
  if (rc == kOk) rc = os.LookupAccountSid(sid, account, server);
  if (rc != kOk) throw EFileSecurityError(os.FormatSystemMessage(rc));
  TSecurityListItem item;
  item.Name = String(name);
  item.Sid = sid;
  const String& domain = account.domain;
  item.ServerName = (domain.empty() || EqualsNoCaseAscii(domain, u"BUILTIN") || EqualsNoCaseAscii(domain, u"NT AUTHORITY"))
                        ? String(serverName)
                        : domain;
  item.EntryType = account.sidType > 8 ? seNone : static_cast<SecurityEntry>(account.sidType);
  items_.push_back(item);
  entries_.push_back(item.Name);
  // The new item is appended, so its index is the last one.
  return EntryCount() - 1;
}

void TNTFileSecurity::RemoveEntry(int index) {
  // Out-of-range indexes are ignored here, whereas Item throws.
  if (index < 0 || index >= EntryCount()) return;
  items_.erase(items_.begin() + index);
  entries_.erase(entries_.begin() + index);
}

void TNTFileSecurity::ClearAll(int index) {
  // Item checks the index and throws when it is out of range.
  TSecurityListItem& item = Item(index);
  item.FileAllowed = item.DirectoryAllowed = item.FileDenied = item.DirectoryDenied = 0;
}

void TNTFileSecurity::GrantAll(int index) {
  TSecurityListItem& item = Item(index);
  item.FileAllowed = faAll;
  item.FileDenied = 0;
  // Directory sets change only for a directory; for a file they are left as they were.
  if (isDirectory_) {
    item.DirectoryAllowed = faAll;
    item.DirectoryDenied = 0;
  }
}

void TNTFileSecurity::DenyAll(int index) {
  TSecurityListItem& item = Item(index);
  item.FileAllowed = 0;
  item.FileDenied = faAll;
  // As in GrantAll, the directory sets are touched only for a directory.
  if (isDirectory_) {
    item.DirectoryAllowed = 0;
    item.DirectoryDenied = faAll;
  }
}

}  // namespace qv
