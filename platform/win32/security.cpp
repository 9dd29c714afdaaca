// File access-control lists, accounts, token elevation and group membership.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/win32_platform.h"

#include <sddl.h>

namespace qv::platform::win32 {

namespace {

// Releases with LocalFree the memory that ConvertStringSidToSidW allocates. A LocalSid owns such a
// SID and frees it on reset or when it leaves scope.
struct LocalFreeDeleter {
  void operator()(void* p) const { ::LocalFree(p); }
};
using LocalSid = std::unique_ptr<void, LocalFreeDeleter>;

// A binary SID from its string form; empty with the error on failure.
std::uint32_t SidFromString(const String& text, LocalSid& sid) {
  PSID p = nullptr;
  // ERROR_INVALID_SID is returned only when the conversion failed without setting an error.
  if (!::ConvertStringSidToSidW(W(text), &p)) return LastErrorOr(ERROR_INVALID_SID);
  sid.reset(p);
  return kOk;
}

std::uint32_t SidToString(PSID sid, String& text) {
  text.clear();
  LPWSTR s = nullptr;
  if (!::ConvertSidToStringSidW(sid, &s)) return LastErrorOr(ERROR_INVALID_SID);
  // The text is copied out first, because the buffer from ConvertSidToStringSidW is released with
  // LocalFree right after.
  text = FromW(s);
  ::LocalFree(s);
  return kOk;
}

// ACCESS_ALLOWED_ACE and ACCESS_DENIED_ACE share this layout.
constexpr DWORD kAceHeaderAndMask = offsetof(ACCESS_ALLOWED_ACE, SidStart);

// Where an entry's SID starts, by entry type: after the header and mask;
// for a compound entry after its compound type too; for an object entry
// after its object flags and the object-type GUIDs those flags announce.
// 0 when the entry is too short to say.
DWORD SidOffset(const ACE_HEADER* header) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
  switch (header->AceType) {
    case 4:  // ACCESS_ALLOWED_COMPOUND_ACE_TYPE: compound type, reserved, server SID
      // With the 4-byte header and 4-byte mask, kAceHeaderAndMask is 8, so the SID of a compound
      // entry starts at byte 12.
      return kAceHeaderAndMask + 4;
    case 5:     // ACCESS_ALLOWED_OBJECT_ACE_TYPE
    case 6:     // ACCESS_DENIED_OBJECT_ACE_TYPE
    case 7:     // SYSTEM_AUDIT_OBJECT_ACE_TYPE
    case 8:     // SYSTEM_ALARM_OBJECT_ACE_TYPE
    case 0xB:   // ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE
    case 0xC:   // ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE
    case 0xF:   // SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE
    case 0x10: {  // SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE
      // The 4-byte object flags must fit before they are read. memcpy reads them without assuming
      // alignment.
      if (header->AceSize < kAceHeaderAndMask + 4) return 0;
      DWORD flags = 0;
      std::memcpy(&flags, bytes + kAceHeaderAndMask, sizeof flags);
      DWORD offset = kAceHeaderAndMask + 4;
      if (flags & ACE_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
      // Worked offsets: with both GUID flags set the SID starts at 8 + 4 + 16 + 16 = 44; with
      // neither set it starts at 12.
      if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
      return offset;
    }
    default:  // allowed, denied, audit, alarm, their callback forms, label, ...
      return kAceHeaderAndMask;
  }
}

}  // namespace

std::uint32_t ReadDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, Dacl& dacl, DaclStep& step) {
  dacl = Dacl{};
  // step always names the stage in progress, so on failure the caller learns which call stopped.
  // It returns to None only on success or when there is no list.
  step = DaclStep::GetSecurityDescriptorDacl;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) return LastErrorOr(kErrInvalidParameter);
  // A present but null DACL grants everyone full access, as no DACL does.
  if (!present || !acl) {
    step = DaclStep::None;
    return kOk;
  }

  step = DaclStep::GetAclInformation;
  ACL_SIZE_INFORMATION info{};
  if (!::GetAclInformation(acl, &info, sizeof info, AclSizeInformation)) return LastErrorOr(kErrInvalidParameter);
  const auto* aclStart = reinterpret_cast<const std::uint8_t*>(acl);
  // aclEnd, taken from AclSize, is the bound that every entry is checked against below.
  const auto* aclEnd = aclStart + acl->AclSize;
  step = DaclStep::GetAce;
  std::vector<Ace> entries;
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(acl, i, &raw)) return LastErrorOr(kErrInvalidParameter);
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    const auto* at = static_cast<const std::uint8_t*>(raw);
    // Each entry must lie inside the list and be at least header plus mask long. For example, in a
    // 64-byte list an entry at offset 40 with AceSize 20 ends at 60 and passes; with AceSize 28 it
    // would reach 68 and fail.
    if (at < aclStart || at + sizeof(ACE_HEADER) > aclEnd || header->AceSize < kAceHeaderAndMask ||
        at + header->AceSize > aclEnd)
      return ERROR_INVALID_ACL;
    Ace entry;
    entry.type = header->AceType;
    entry.flags = header->AceFlags;
    // The mask follows the 4-byte header in every entry type. memcpy reads it without assuming
    // alignment.
    std::memcpy(&entry.mask, at + offsetof(ACCESS_ALLOWED_ACE, Mask), sizeof entry.mask);
    // Every type names its account by the SID: plain allowing and denying
    // entries give rights, the others (object, callback, compound, audit
    // entries) still name an account of the list.
    const DWORD offset = SidOffset(header);
    if (offset == 0 || offset + 8 > header->AceSize) return ERROR_INVALID_ACL;  // 8: the smallest SID
    auto* sid = const_cast<std::uint8_t*>(at + offset);
    // room is what the entry holds from the SID onward. For example, a SID with 5 sub-authorities
    // needs 8 + 20 = 28 bytes, so room must be at least 28 before IsValidSid reads it.
    const DWORD room = header->AceSize - offset;
    // A SID's length follows from its sub-authority count (byte 1).
    if (8u + 4u * sid[1] > room || !::IsValidSid(sid)) return ERROR_INVALID_SID;
    const std::uint32_t rc = SidToString(sid, entry.sid);
    if (rc != kOk) return rc;
    // Any bad entry returns before dacl is filled, so a failed read never hands back part of a
    // list.
    entries.push_back(std::move(entry));
  }
  // present is set even with no entries. An empty list denies everyone, which differs from an
  // absent list.
  dacl.present = true;
  dacl.entries = std::move(entries);
  step = DaclStep::None;
  return kOk;
}

std::uint32_t Win32Platform::GetFileDacl(const String& path, Dacl& dacl, DaclStep* failedAt) {
  dacl = Dacl{};
  DaclStep ignored;
  // When the caller passes no pointer, step binds to a local, so the code can write steps
  // unconditionally.
  DaclStep& step = failedAt ? *failedAt : ignored;
  step = DaclStep::GetFileSecurity;
  DWORD needed = 0;
  std::vector<std::uint8_t> buffer;
  // The first call passes no buffer and learns the size needed. Each ERROR_INSUFFICIENT_BUFFER
  // with a larger need grows the buffer and tries again, for at most four calls.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (::GetFileSecurityW(W(path), DACL_SECURITY_INFORMATION,
                           buffer.empty() ? nullptr : reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data()),
                           static_cast<DWORD>(buffer.size()), &needed))
      break;
    DWORD e = ::GetLastError();
    // Any other error, or a need no larger than the buffer already is, ends the read.
    // kErrAccessDenied is returned when no error code was set.
    if (e != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return e != 0 ? e : kErrAccessDenied;
    buffer.assign(needed, 0);
  }
  // An empty buffer here means the first call succeeded without any descriptor bytes, so there is
  // nothing to parse.
  if (buffer.empty()) return kErrInsufficientBuffer;
  return ReadDescriptorDacl(reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data()), dacl, step);
}

std::uint32_t Win32Platform::SetFileDacl(const String& path, const Dacl& dacl, DaclStep* failedAt) {
  DaclStep ignored;
  DaclStep& step = failedAt ? *failedAt : ignored;
  std::vector<LocalSid> sids;
  std::vector<std::uint8_t> aclBuffer;
  PACL acl = nullptr;
  if (dacl.present) {
    // Exact size: the list header plus, per entry, the entry header and
    // mask and the SID itself.
    DWORD size = sizeof(ACL);
    for (const Ace& entry : dacl.entries) {
      // step is set before the type check, so a rejected type is reported at the add step of its
      // own kind.
      step = entry.type == kAceDenied ? DaclStep::AddAccessDeniedAce : DaclStep::AddAccessAllowedAce;
      if (entry.type != kAceAllowed && entry.type != kAceDenied) return kErrInvalidParameter;
      step = DaclStep::ConvertSid;
      LocalSid sid;
      std::uint32_t rc = SidFromString(entry.sid, sid);
      if (rc != kOk) return rc;
      // Worked size: one entry whose SID has 2 sub-authorities adds 8 + 16, so with the 8-byte ACL
      // header the total is 32.
      size += kAceHeaderAndMask + ::GetLengthSid(sid.get());
      sids.push_back(std::move(sid));
    }
    // Rounds up to a multiple of four, so 30 would become 32.
    size = (size + sizeof(DWORD) - 1) & ~static_cast<DWORD>(sizeof(DWORD) - 1);
    step = DaclStep::InitializeAcl;
    if (size > 0xFFFF) return kErrInvalidParameter;  // an ACL is at most 64 KB
    aclBuffer.assign(size, 0);
    acl = reinterpret_cast<PACL>(aclBuffer.data());
    if (!::InitializeAcl(acl, size, ACL_REVISION)) return LastErrorOr(kErrInvalidParameter);
    // sids[i] belongs to entries[i], because the first loop pushed exactly one SID per entry, in
    // order. Entries keep their order, flags and mask.
    for (std::size_t i = 0; i < dacl.entries.size(); ++i) {
      const Ace& entry = dacl.entries[i];
      const bool denied = entry.type == kAceDenied;
      step = denied ? DaclStep::AddAccessDeniedAce : DaclStep::AddAccessAllowedAce;
      BOOL ok = denied ? ::AddAccessDeniedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, sids[i].get())
                       : ::AddAccessAllowedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, sids[i].get());
      if (!ok) return LastErrorOr(kErrInvalidParameter);
    }
  }
  step = DaclStep::InitializeSecurityDescriptor;
  SECURITY_DESCRIPTOR descriptor;
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
    return LastErrorOr(kErrInvalidParameter);
  // No DACL is written as a present, null DACL: everyone has full access.
  step = DaclStep::SetSecurityDescriptorDacl;
  if (!::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) return LastErrorOr(kErrInvalidParameter);
  step = DaclStep::SetFileSecurity;
  // Only DACL_SECURITY_INFORMATION is written, so the file's owner, group and audit list are left
  // as they are.
  if (!::SetFileSecurityW(W(path), DACL_SECURITY_INFORMATION, &descriptor)) return LastErrorOr(kErrAccessDenied);
  step = DaclStep::None;
  return kOk;
}

std::uint32_t Win32Platform::LookupAccountSid(const String& sid, AccountName& account, const String& systemName) {
  account = AccountName{};
  LocalSid binary;
  std::uint32_t rc = SidFromString(sid, binary);
  if (rc != kOk) return rc;
  // Both buffers start at 256 characters. After ERROR_INSUFFICIENT_BUFFER the sizes hold what the
  // call needs, and the buffers grow to one past that but never shrink, for at most four calls.
  std::vector<wchar_t> name(256), domain(256);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD nameSize = static_cast<DWORD>(name.size()), domainSize = static_cast<DWORD>(domain.size());
    SID_NAME_USE use = SidTypeUnknown;
    if (::LookupAccountSidW(WOrNull(systemName), binary.get(), name.data(), &nameSize, domain.data(), &domainSize, &use)) {
      account.name = FromW(name.data());
      account.domain = FromW(domain.data());
      // sidType keeps the raw SID_NAME_USE value.
      account.sidType = static_cast<std::uint32_t>(use);
      return kOk;
    }
    DWORD e = ::GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER) return e != 0 ? e : kErrNoneMapped;
    name.resize(std::max<std::size_t>(nameSize + 1, name.size()));
    domain.resize(std::max<std::size_t>(domainSize + 1, domain.size()));
  }
  return kErrInsufficientBuffer;
}

std::uint32_t Win32Platform::LookupAccountName(const String& name, String& sid, const String& systemName) {
  sid.clear();
  // The SID buffer starts at the largest possible SID size, so usually only the domain buffer
  // needs to grow.
  std::vector<std::uint8_t> sidBuffer(SECURITY_MAX_SID_SIZE);
  std::vector<wchar_t> domain(256);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD sidSize = static_cast<DWORD>(sidBuffer.size()), domainSize = static_cast<DWORD>(domain.size());
    SID_NAME_USE use = SidTypeUnknown;
    if (::LookupAccountNameW(WOrNull(systemName), W(name), sidBuffer.data(), &sidSize, domain.data(), &domainSize, &use))
      return SidToString(sidBuffer.data(), sid);
    DWORD e = ::GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER) return e != 0 ? e : kErrNoneMapped;
    sidBuffer.resize(std::max<std::size_t>(sidSize, sidBuffer.size()));
    domain.resize(std::max<std::size_t>(domainSize + 1, domain.size()));
  }
  return kErrInsufficientBuffer;
}

std::uint32_t Win32Platform::GetUserName(String& name) {
  name.clear();
  std::vector<wchar_t> buffer(257);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (::GetUserNameW(buffer.data(), &size)) {
      name = FromW(buffer.data());
      return kOk;
    }
    DWORD e = ::GetLastError();
    // On ERROR_INSUFFICIENT_BUFFER, size holds the length needed. A reported size no larger than
    // the buffer ends the loop rather than repeating the same call.
    if (e != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size()) return e != 0 ? e : kErrInsufficientBuffer;
    buffer.resize(size);
  }
  return kErrInsufficientBuffer;
}

std::uint32_t Win32Platform::GetTokenElevation(bool& elevated) {
  elevated = false;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return LastErrorOr(kErrAccessDenied);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  BOOL ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  // The error is read into rc before CloseHandle runs, so the close cannot overwrite the last
  // error.
  std::uint32_t rc = ok ? kOk : LastErrorOr(kErrInvalidParameter);
  ::CloseHandle(token);
  if (ok) elevated = elevation.TokenIsElevated != 0;
  return rc;
}

std::uint32_t Win32Platform::CheckAdministratorsMembership(bool& member) {
  member = false;
  BYTE sid[68] = {};  // SECURITY_MAX_SID_SIZE
  DWORD size = sizeof sid;
  // CreateWellKnownSid writes the builtin Administrators SID into sid and its length into size.
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return LastErrorOr(kErrInvalidParameter);
  BOOL isMember = FALSE;
  // A null token makes CheckTokenMembership test the caller's effective token: the thread's
  // impersonation token if it has one, otherwise the process token.
  if (!::CheckTokenMembership(nullptr, sid, &isMember)) return LastErrorOr(kErrAccessDenied);
  member = isMember != FALSE;
  return kOk;
}

}  // namespace qv::platform::win32
