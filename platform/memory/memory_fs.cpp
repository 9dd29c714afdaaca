// Files, folders, drives, shares and network names of the in-memory machine.
#include <algorithm>

#include "platform/memory/memory_internal.h"

namespace qv::platform {

using namespace memory_detail;

namespace memory_detail {

// Any name that starts with two backslashes counts as a network name, including the verbatim form
// "\\?\". FullPath and Locate therefore test IsVerbatim before they test this.
bool IsUnc(StringView p) { return p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\'; }

// "\\?\": the rest of the name goes to the file system as it stands (no
// separator, "." or ".." processing and no trimming of dots and blanks).
bool IsVerbatim(StringView p) { return p.size() >= 4 && p.substr(0, 4) == u"\\\\?\\"; }

// The name a verbatim path stands for: "\\?\C:\x" is C:\x, and
// "\\?\UNC\server\share\x" is \\server\share\x.
String VerbatimTarget(StringView p) {
  // Drops the four-character "\\?\" prefix. The rest is used as written: it is not normalised.
  StringView rest = p.substr(4);
  if (rest.size() >= 4 && EqualsNoCaseAscii(rest.substr(0, 4), u"UNC\\")) return u"\\\\" + String(rest.substr(4));
  return String(rest);
}

// Tests only for an ASCII letter followed by a colon. "C:", "C:\x" and the drive-relative "C:x"
// all qualify, so callers check index 2 themselves when they need a backslash there.
bool IsDrivePath(StringView p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

// Children are stored under this upper-cased key, so two names that differ only in case are the
// same entry. Node::name keeps the case as it was written.
String UpperKey(StringView s) { return Upper(s); }

}  // namespace memory_detail

namespace {

// Access bits are grouped for the sharing checks. An open that holds any bit of a group counts as
// a reader, a writer or a deleter. kAttrArchive is what NewNode gives each new file.
constexpr std::uint32_t kAccessReadBits = kGenericRead | 0x10000000u | 0x1u;
constexpr std::uint32_t kAccessWriteBits = kGenericWrite | 0x10000000u | 0x2u | 0x4u;
constexpr std::uint32_t kAccessDelete = 0x10000u;
constexpr std::uint32_t kAttrArchive = 0x20;

// Splits on backslashes and drops empty pieces, so "a\\b\" gives {a, b}. The loop runs while i
// equals the size, so the final piece is taken: "x\y" gives "x" (i=0, j=1), then "y" (i=2, j
// becomes 3), and stops at i=4.
std::vector<String> SplitPath(StringView rest) {
  std::vector<String> parts;
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = rest.find(u'\\', i);
    if (j == StringView::npos) j = rest.size();
    if (j > i) parts.emplace_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Rebuilds a path from parts[from] onward, with single backslashes between them. An empty list
// gives an empty text, so a caller that appends it after a trailing backslash ends at the bare
// root.
String Join(const std::vector<String>& parts, std::size_t from = 0) {
  String out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += u'\\';
    out += parts[i];
  }
  return out;
}

// Splits a full path into its root ("C:" or "\\SERVER\SHARE") and the parts below it.
void SplitRoot(const String& full, String& root, std::vector<String>& parts) {
  parts.clear();
  // A network name without a share ("\\srv") or with nothing below the share ("\\srv\sh") becomes
  // the root as a whole, with no parts.
  if (IsUnc(full)) {
    std::size_t s1 = full.find(u'\\', 2);
    if (s1 == String::npos) {
      root = full;
      return;
    }
    std::size_t s2 = full.find(u'\\', s1 + 1);
    if (s2 == String::npos) {
      root = full;
      return;
    }
    root = full.substr(0, s2);
    parts = SplitPath(StringView(full).substr(s2 + 1));
  } else {
    // A drive path is expected in full form "X:\...". The parts start after index 2, and the min
    // keeps a bare "C:" of size 2 from going out of range.
    root = full.substr(0, 2);
    parts = SplitPath(StringView(full).substr(std::min<std::size_t>(full.size(), 3)));
  }
}

// Wildcard match of '*' and '?' on upper-cased texts.
bool WildMatch(StringView pat, StringView name) {
  std::size_t p = 0, n = 0, starP = StringView::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == u'?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != StringView::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

bool HasWildcards(StringView s) { return s.find_first_of(u"*?") != StringView::npos; }

// Writes exactly width lower-case digits, most significant first. Callers strip the leading zeros
// and upper-case the result: Hex(0xA5, 4) is "00a5", which they turn into "A5".
String Hex(std::uint64_t v, int width) {
  static const char* digits = "0123456789abcdef";
  String r;
  for (int i = width - 1; i >= 0; --i) r.push_back(static_cast<char16_t>(digits[(v >> (i * 4)) & 0xF]));
  return r;
}

// The shell-link record as stored in a .lnk file of the machine.
constexpr std::string_view kLinkMagic = "QV-MEMORY-SHELL-LINK 1\r\n";

// Keeps each field on a single line by escaping backslash, CR and LF in the UTF-8 bytes.
// Multi-byte UTF-8 sequences never contain these ASCII bytes, so they pass through unchanged.
std::string EscapeLine(const String& s) {
  std::string out;
  for (char c : ToUtf8(s)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Reverses EscapeLine. A lone backslash at the end, or an escape other than \\, \r or \n, gives
// false, and DecodeLink then rejects the whole record.
bool UnescapeLine(std::string_view line, String& out) {
  std::string raw;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      raw += line[i];
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case '\\': raw += '\\'; break;
      case 'r': raw += '\r'; break;
      case 'n': raw += '\n'; break;
      default: return false;
    }
  }
  out = FromUtf8(raw);
  return true;
}

// The record is the magic line, then the five text fields escaped, then iconIndex, showCommand and
// hotKey in decimal. Each line ends in CRLF, so there are exactly eight lines after the magic,
// which DecodeLink requires.
Bytes EncodeLink(const ShellLink& link) {
  std::string text(kLinkMagic);
  for (const String* f : {&link.target, &link.arguments, &link.workingDirectory, &link.description, &link.iconPath})
    text += EscapeLine(*f) + "\r\n";
  text += std::to_string(link.iconIndex) + "\r\n";
  text += std::to_string(link.showCommand) + "\r\n";
  text += std::to_string(link.hotKey) + "\r\n";
  return Bytes(text.begin(), text.end());
}

// Fails unless the data starts with the magic line and each following line, the last one included,
// ends in CRLF. A missing final CRLF therefore fails at the find below.
bool DecodeLink(const Bytes& data, ShellLink& link) {
  std::string text(data.begin(), data.end());
  if (text.compare(0, kLinkMagic.size(), kLinkMagic) != 0) return false;
  std::vector<std::string> lines;
  std::size_t i = kLinkMagic.size();
  while (i < text.size()) {
    std::size_t j = text.find("\r\n", i);
    if (j == std::string::npos) return false;
    lines.push_back(text.substr(i, j - i));
    i = j + 2;
  }
  // Exactly eight lines: five texts and three numbers. An extra or missing line fails the decode.
  if (lines.size() != 8) return false;
  String* fields[] = {&link.target, &link.arguments, &link.workingDirectory, &link.description, &link.iconPath};
  for (int k = 0; k < 5; ++k)
    if (!UnescapeLine(lines[k], *fields[k])) return false;
  // stoi and stoul throw on text that is not a number or is out of range. The catch turns that
  // into false instead of letting it leave the machine.
  try {
    int* numbers[] = {&link.iconIndex, &link.showCommand};
    for (int k = 0; k < 2; ++k) {
      std::size_t used = 0;
      *numbers[k] = std::stoi(lines[5 + k], &used);
      // The whole line must be used, so "12x" is rejected even though stoi would read 12.
      if (used != lines[5 + k].size()) return false;
    }
    std::size_t used = 0;
    const unsigned long hotKey = std::stoul(lines[7], &used);
    // hotKey is 16-bit. Larger values fail, and so does "-1", which stoul reads as the largest
    // unsigned long.
    if (used != lines[7].size() || hotKey > 0xFFFF) return false;
    link.hotKey = static_cast<std::uint16_t>(hotKey);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------------ paths

std::uint32_t MemoryMachine::FullPath(const String& path, String& full) const {
  // full is empty on every failure, so callers never see a partial path.
  full.clear();
  if (path.empty()) return kErrInvalidName;
  // Windows passes a "\\?\" name through unchanged.
  if (IsVerbatim(path)) {
    // A verbatim name is returned unchanged, without slash conversion or dot handling. Only an
    // embedded zero character is refused.
    if (path.find(u'\0') != String::npos) return kErrInvalidName;
    full = path;
    return kOk;
  }
  // Most paths come absolute, with backslashes: they are read in place.
  String slashed;
  StringView p = path;
  // A copy is made only when forward slashes occur. Otherwise p views the caller's string
  // directly.
  if (p.find(u'/') != StringView::npos) {
    slashed = path;
    std::replace(slashed.begin(), slashed.end(), u'/', u'\\');
    p = slashed;
  }
  if (p.find(u'\0') != StringView::npos) return kErrInvalidName;

  StringView root;
  StringView rest;
  // A bare "\\server" without a following backslash is returned as written, without normalisation.
  if (IsUnc(p)) {
    std::size_t s1 = p.find(u'\\', 2);
    if (s1 == StringView::npos) {
      full = p;
      return kOk;
    }
    std::size_t s2 = p.find(u'\\', s1 + 1);
    // Without a backslash after the share ("\\srv\sh"), the whole text is the root and nothing
    // follows it.
    root = p.substr(0, s2 == StringView::npos ? p.size() : s2);
    rest = s2 == StringView::npos ? StringView() : p.substr(s2 + 1);
  } else if (IsDrivePath(p)) {
    // "X:\..." is absolute. The root is the two-character drive and the rest follows the
    // backslash.
    if (p.size() >= 3 && p[2] == u'\\') {
      root = p.substr(0, 2);
      rest = p.substr(3);
    } else {
      // "X:" or "X:name": relative to the current directory when it is on
      // that drive, otherwise to the drive's root.
      const bool onDrive = IsDrivePath(currentDirectory_) && AsciiUpper(currentDirectory_[0]) == AsciiUpper(p[0]);
      // Example: with current directory "C:\WORK", "c:x" becomes "C:\WORK\x" and "D:x" becomes
      // "D:\x". The recursion then takes the absolute branch above.
      String base = onDrive ? currentDirectory_ : String(p.substr(0, 2)) + u"\\";
      return FullPath(p.size() == 2 ? base : WithTrailingBackslash(base) + String(p.substr(2)), full);
    }
  } else if (p[0] == u'\\') {
    String cwdRoot;
    std::vector<String> ignored;
    // A name that starts with a single backslash is relative to the root of the current directory.
    // With current directory "\\SRV\SH\a", "\x" becomes "\\SRV\SH\x"; with "C:\WORK" it becomes
    // "C:\x".
    SplitRoot(currentDirectory_, cwdRoot, ignored);
    return FullPath(cwdRoot + String(p), full);
  } else {
    // A plain relative name is appended to the current directory and normalised by the recursive
    // call.
    return FullPath(WithTrailingBackslash(currentDirectory_) + String(p), full);
  }

  // The root, then each component with a backslash before it: empty ones
  // and "." are dropped, ".." takes the one before it away (never the root).
  // As in Windows, a component that ends in a period loses that period,
  // and the last name (when the path does not end with a backslash) loses
  // all its trailing periods and blanks: "C:\a.\b. ." is C:\a\b.
  full.reserve(p.size() + 1);
  // The root is copied first, and rootSize marks what ".." may never remove.
  full.assign(root);
  const std::size_t rootSize = full.size();
  // The loop also runs at i equal to the size, so the last component is handled. An empty rest
  // yields a single empty part, which is skipped.
  for (std::size_t i = 0; i <= rest.size();) {
    std::size_t j = rest.find(u'\\', i);
    const bool last = j == StringView::npos;
    if (last) j = rest.size();
    StringView part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // Each component was appended with a backslash before it, so cutting at the last backslash
      // removes exactly one component. Example: "C:/x/../y" becomes "C:\y".
      if (full.size() > rootSize) full.resize(full.rfind(u'\\'));
      continue;
    }
    // Only the final name loses all its trailing periods and blanks. A final name made only of
    // them, such as "...", disappears. A middle component made only of periods other than "." or
    // ".." is kept whole.
    if (last) {
      while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
      if (part.empty()) continue;
    } else if (part.back() == u'.' && part.find_first_not_of(u'.') != StringView::npos) {
      part.remove_suffix(1);
    }
    full += u'\\';
    full += part;
  }
  // A drive path always ends with a backslash when nothing follows the root ("C:" gives "C:\"),
  // and it keeps one the input had ("C:\a\"). A network root gets one only when the input ended
  // with one.
  const bool hasParts = full.size() > rootSize;
  const bool trailing = p.back() == u'\\';
  if (IsUnc(root)) {
    if (trailing) full += u'\\';
  } else if (!hasParts || trailing) {
    full += u'\\';
  }
  return kOk;
}

// Resolves a name to a volume and the parts below that volume's root. Shares, mapped drives and
// substituted drives resolve by recursion.
MemoryMachine::Location MemoryMachine::Locate(const String& path, int depth) const {
  Location loc;
  // Beyond eight levels of redirection, a substituted drive that leads back to itself for
  // instance, the path is reported as not found.
  if (depth > 8) {
    loc.error = kErrPathNotFound;
    return loc;
  }
  String full;
  // A verbatim name is checked only for form: "\\?\" followed by "X:\..." or a network name.
  if (IsVerbatim(path)) {
    // Not normalised: "\\?\C:\DATA\X.TXT." names a file "X.TXT.".
    full = VerbatimTarget(path);
    if (full.size() < 3 || (!IsUnc(full) && !(IsDrivePath(full) && full[2] == u'\\'))) {
      loc.error = kErrInvalidName;
      return loc;
    }
  } else if ((loc.error = FullPath(path, full)) != kOk) {
    return loc;
  }
  String root;
  std::vector<String> parts;
  SplitRoot(full, root, parts);

  // Any network name sets network, so the call is counted as network traffic even when it resolves
  // to a local share.
  if (IsUnc(root)) {
    loc.network = true;
    std::size_t s1 = root.find(u'\\', 2);
    // The server and the share must both be non-empty. "\\srv", "\\\sh" and "\\srv\" all give
    // kErrBadPathname.
    if (s1 == String::npos || s1 == 2 || s1 + 1 >= root.size()) {
      loc.error = kErrBadPathname;
      return loc;
    }
    const StringView server = StringView(root).substr(2, s1 - 2);
    const StringView share = StringView(root).substr(s1 + 1);
    if (EqualsNoCase(server, computerName_) || EqualsNoCase(server, u"LOCALHOST") || server == u"127.0.0.1") {
      for (const auto& s : shares_) {
        if (!EqualsNoCase(s->name, share)) continue;
        Location sub = Locate(WithTrailingBackslash(s->localPath) + Join(parts), depth + 1);
        sub.network = true;
        return sub;
      }
      loc.error = kErrBadNetName;
      return loc;
    }
    auto it = servers_.find(server);
    if (it == servers_.end()) {
      loc.error = kErrBadNetPath;
      return loc;
    }
    auto sh = it->second->shares.find(share);
    if (sh == it->second->shares.end()) {
      loc.error = kErrBadNetName;
      return loc;
    }
    // On a remote share the parts are relative to the share's own volume root.
    loc.volume = sh->second.volume;
    loc.parts = std::move(parts);
    return loc;
  }

  // The drive letter is looked up in upper case, so "c:" and "C:" are the same drive.
  auto d = drives_.find(AsciiUpper(root[0]));
  if (d == drives_.end()) {
    loc.error = kErrPathNotFound;
    return loc;
  }
  const Drive& drive = *d->second;
  switch (drive.kind) {
    case Drive::Kind::Local:
      loc.volume = drive.volume;
      loc.parts = std::move(parts);
      return loc;
    // A mapped drive resolves through its network name, so its calls count as network ones.
    case Drive::Kind::Mapped: {
      Location sub = Locate(drive.unc + u'\\' + Join(parts), depth + 1);
      sub.network = true;
      return sub;
    }
    // A substituted drive takes its network flag from where its target leads. A subst onto a
    // mapped drive is therefore network.
    case Drive::Kind::Subst:
      return Locate(WithTrailingBackslash(drive.target) + Join(parts), depth + 1);
  }
  loc.error = kErrPathNotFound;
  return loc;
}

// Walks the located parts from the volume root. A missing last part is kErrFileNotFound; a missing
// earlier part, or one that passes through a file, is kErrPathNotFound. Empty parts return the
// root folder.
std::shared_ptr<MemoryMachine::Node> MemoryMachine::Lookup(const Location& loc, std::uint32_t& error) const {
  error = loc.error;
  if (error != kOk) return nullptr;
  std::shared_ptr<Node> node = loc.volume->root;
  for (std::size_t i = 0; i < loc.parts.size(); ++i) {
    if (!node->folder) {
      error = kErrPathNotFound;
      return nullptr;
    }
    auto it = node->children.find(loc.parts[i]);
    if (it == node->children.end()) {
      error = i + 1 == loc.parts.size() ? kErrFileNotFound : kErrPathNotFound;
      return nullptr;
    }
    node = it->second;
  }
  return node;
}

// Returns the folder that holds the located entry, whether or not that entry exists. Any failure
// on the way up is reported as kErrPathNotFound.
std::shared_ptr<MemoryMachine::Node> MemoryMachine::LookupParent(const Location& loc, std::uint32_t& error) const {
  error = loc.error;
  if (error != kOk) return nullptr;
  if (loc.parts.empty()) {
    // Callers that act on a name, such as CreateDirectory and OpenFile, test for a root first.
    error = kErrAccessDenied;  // the root itself has no parent
    return nullptr;
  }
  Location parent = loc;
  parent.parts.pop_back();
  std::shared_ptr<Node> node = Lookup(parent, error);
  if (!node || !node->folder) {
    error = kErrPathNotFound;
    return nullptr;
  }
  return node;
}

// A new file starts with kAttrArchive, a folder with no attributes. Both get the current time and
// the default access list.
std::shared_ptr<MemoryMachine::Node> MemoryMachine::NewNode(const String& name, bool folder) {
  auto node = std::make_shared<Node>();
  node->name = name;
  node->folder = folder;
  node->attributes = folder ? 0 : kAttrArchive;
  node->lastWrite = Now();
  node->dacl = DefaultDacl(folder);
  return node;
}

// The number and serial come from counters on the machine, so each volume gets a different pair.
// QueryDosDevice builds device names from the number.
std::shared_ptr<MemoryMachine::Volume> MemoryMachine::MakeVolume(DriveType type, std::uint32_t fsFlags,
                                                                 const String& fsName) {
  auto v = std::make_shared<Volume>();
  v->root = NewNode(u"", true);
  v->type = type;
  v->fsFlags = fsFlags;
  v->fsName = fsName;
  v->number = nextVolumeNumber_++;
  v->serial = nextVolumeSerial_;
  // Each new volume's serial is the previous one plus this fixed step.
  nextVolumeSerial_ += 0x01010101;
  return v;
}

// Every entry is marked inherited. On folders the entries also pass to files and subfolders
// created below.
Dacl MemoryMachine::DefaultDacl(bool folder) const {
  const std::uint8_t inherit =
      static_cast<std::uint8_t>(kAceInherited | (folder ? (kAceObjectInherit | kAceContainerInherit) : 0));
  Dacl d;
  d.present = true;
  d.entries = {
      Ace{kAceAllowed, inherit, 0x001F01FF, u"S-1-5-18"},       // SYSTEM: full control
      Ace{kAceAllowed, inherit, 0x001F01FF, u"S-1-5-32-544"},   // Administrators: full control
      Ace{kAceAllowed, inherit, 0x001200A9, u"S-1-5-32-545"},   // Users: read and execute
      Ace{kAceAllowed, inherit, 0x001301BF, u"S-1-5-11"},       // Authenticated Users: modify
  };
  return d;
}

// Checks both directions. The new open's access must be allowed by each existing open's share
// mode, and each existing open's access by the new share mode. Example: an existing reader that
// shares only reading blocks a new writer, and an existing writer blocks a new open that shares
// only reading.
bool MemoryMachine::SharingConflict(const Node* node, std::uint32_t access, std::uint32_t share) const {
  // Opens without data access (attributes only) take no part in sharing.
  const bool read = access & kAccessReadBits, write = access & kAccessWriteBits, del = access & kAccessDelete;
  if (!read && !write && !del) return false;
  for (const auto& [h, f] : files_) {
    if (f->node.get() != node) continue;
    const bool eRead = f->access & kAccessReadBits, eWrite = f->access & kAccessWriteBits,
               eDel = f->access & kAccessDelete;
    // Existing opens without data access are skipped in the same way.
    if (!eRead && !eWrite && !eDel) continue;
    if ((read && !(f->share & kShareRead)) || (write && !(f->share & kShareWrite)) ||
        (del && !(f->share & kShareDelete)) || (eRead && !(share & kShareRead)) ||
        (eWrite && !(share & kShareWrite)) || (eDel && !(share & kShareDelete)))
      return true;
  }
  return false;
}

// Any open with data or delete access that does not share delete blocks DeleteFile and
// ReplaceFileWith. Opens that do share delete never block them.
bool MemoryMachine::OpenWithoutShareDelete(const Node* node) const {
  for (const auto& [h, f] : files_)
    if (f->node.get() == node && !(f->share & kShareDelete) &&
        (f->access & (kAccessReadBits | kAccessWriteBits | kAccessDelete)))
      return true;
  return false;
}

// Local calls record nothing. Each network call adds one to the count and one latency step to the
// simulated time. Only the first kMaxRecordedNetworkOperations calls keep their name and
// upper-cased path.
void MemoryMachine::NoteNetwork(bool network, const char* op, StringView path) {
  if (!network) return;
  ++network_;
  simulatedNetworkMicros_ += networkLatencyMicros_;
  if (networkOps_.size() < kMaxRecordedNetworkOperations) networkOps_.push_back({op, Upper(path)});
}

// ------------------------------------------------------------------ files

std::uint32_t MemoryMachine::GetFileAttributes(const String& path, std::uint32_t& attributes) {
  std::lock_guard lk(mu_);
  attributes = kInvalidAttributes;
  // Enter runs first, so an injected error returns before any lookup and attributes stays invalid.
  if (auto e = Enter("GetFileAttributesW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "GetFileAttributesW", path);
  std::uint32_t err;
  auto node = Lookup(loc, err);
  if (!node) return err;
  // A folder reports kAttrDirectory plus its own bits. A file with no bits reports kAttrNormal, so
  // a successful call never gives zero.
  if (node->folder)
    attributes = kAttrDirectory | node->attributes;
  else
    attributes = node->attributes ? node->attributes : kAttrNormal;
  return kOk;
}

std::uint32_t MemoryMachine::CreateDirectory(const String& path) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("CreateDirectoryW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "CreateDirectoryW", path);
  if (loc.error) return loc.error;
  // A volume root already exists.
  if (loc.parts.empty()) return kErrAlreadyExists;
  std::uint32_t err;
  auto parent = LookupParent(loc, err);
  if (!parent) return err;
  const String key = UpperKey(loc.parts.back());
  // The name check comes before the CD-ROM check, so an existing folder on a CD-ROM gives
  // kErrAlreadyExists. ForceDirectories treats that as success once DirectoryExists confirms the
  // folder.
  if (parent->children.count(key)) return kErrAlreadyExists;
  if (loc.volume->type == DriveType::CdRom) return kErrWriteProtect;
  parent->children[key] = NewNode(loc.parts.back(), true);
  return kOk;
}

std::uint32_t MemoryMachine::RemoveDirectory(const String& path) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("RemoveDirectoryW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "RemoveDirectoryW", path);
  std::uint32_t err;
  auto node = Lookup(loc, err);
  if (!node) return err;
  // A volume root cannot be removed, even an empty one.
  if (loc.parts.empty()) return kErrAccessDenied;
  if (!node->folder) return kErrDirectory;
  if (!node->children.empty()) return kErrDirNotEmpty;
  if (loc.volume->type == DriveType::CdRom) return kErrWriteProtect;
  // The parent surely exists here, because the node itself was found through it.
  auto parent = LookupParent(loc, err);
  parent->children.erase(UpperKey(loc.parts.back()));
  return kOk;
}

std::uint32_t MemoryMachine::OpenFile(const String& path, std::uint32_t access, std::uint32_t share,
                                      Disposition disposition, Handle& file) {
  std::lock_guard lk(mu_);
  file = 0;
  if (auto e = Enter("CreateFileW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "CreateFileW", path);
  std::uint32_t err;
  if (loc.error) return loc.error;
  // The name must have a parent folder, and a volume root is refused as a file.
  if (loc.parts.empty()) return kErrAccessDenied;  // a volume root is a folder
  auto parent = LookupParent(loc, err);
  if (!parent) return err;
  const String key = UpperKey(loc.parts.back());
  auto it = parent->children.find(key);
  std::shared_ptr<Node> node = it == parent->children.end() ? nullptr : it->second;
  const bool wantWrite = access & kAccessWriteBits;
  const bool readOnlyVolume = loc.volume->type == DriveType::CdRom;

  // An existing folder is refused under every disposition, before the disposition is read.
  if (node && node->folder) return kErrAccessDenied;
  bool create = false, truncate = false;
  // Decides whether the file is created or emptied. CreateAlways empties an existing file and
  // creates a missing one. OpenAlways creates only when missing. TruncateExisting needs an
  // existing file and write access.
  switch (disposition) {
    case Disposition::CreateNew:
      if (node) return kErrFileExists;
      create = true;
      break;
    case Disposition::CreateAlways:
      if (node) {
        truncate = true;
      } else {
        create = true;
      }
      break;
    case Disposition::OpenExisting:
      if (!node) return kErrFileNotFound;
      break;
    case Disposition::OpenAlways:
      if (!node) create = true;
      break;
    case Disposition::TruncateExisting:
      if (!node) return kErrFileNotFound;
      if (!wantWrite) return kErrInvalidParameter;
      truncate = true;
      break;
    default:
      return kErrInvalidParameter;
  }
  if (node) {
    // The checks run in this order. A read-only file asked for writing gives access denied even
    // when it is also open elsewhere; only then do sharing and the CD-ROM count.
    if ((node->attributes & kAttrReadOnly) && (wantWrite || truncate)) return kErrAccessDenied;
    if (SharingConflict(node.get(), access, share)) return kErrSharingViolation;
    if ((wantWrite || truncate) && readOnlyVolume) return kErrWriteProtect;
    if (truncate) {
      // Truncation empties the shared node, so other handles on the same file also see it empty.
      node->data.clear();
      node->lastWrite = Now();
    }
  } else if (create) {
    if (readOnlyVolume) return kErrWriteProtect;
    // The file is created only after every check has passed, so a refused open leaves no empty
    // file behind.
    node = NewNode(loc.parts.back(), false);
    parent->children[key] = node;
  }
  auto rec = std::make_unique<OpenFileRec>();
  rec->node = node;
  rec->access = access;
  rec->share = share;
  // The upper-cased path is kept as the handle's subject. Later handle calls pass it to Enter and
  // to the network record.
  rec->subject = UpperKey(path);
  rec->network = loc.network;
  file = NewHandle();
  files_[file] = std::move(rec);
  return kOk;
}

std::uint32_t MemoryMachine::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  std::lock_guard lk(mu_);
  read = 0;
  auto it = files_.find(file);
  if (it == files_.end()) {
    // An unknown handle still passes through Enter with no subject, but its injected result is
    // ignored and kErrInvalidHandle is returned.
    Enter("ReadFile");
    return kErrInvalidHandle;
  }
  OpenFileRec& f = *it->second;
  if (auto e = Enter("ReadFile", {f.subject})) return *e;
  NoteNetwork(f.network, "ReadFile", f.subject);
  if (!(f.access & kAccessReadBits)) return kErrAccessDenied;
  if (size > 0 && buffer == nullptr) return kErrInvalidParameter;
  const Bytes& data = f.node->data;
  // At or past the end, read stays 0 and the call succeeds, which signals end of file. Example: 10
  // bytes, position 8, size 4 gives n = 2 and position 10.
  if (f.position < data.size()) {
    const std::uint64_t n = std::min<std::uint64_t>(size, data.size() - f.position);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(f.position), n, static_cast<std::uint8_t*>(buffer));
    f.position += n;
    read = static_cast<std::uint32_t>(n);
  }
  return kOk;
}

std::uint32_t MemoryMachine::WriteFile(Handle file, const void* data, std::uint32_t size, std::uint32_t& written) {
  std::lock_guard lk(mu_);
  written = 0;
  auto it = files_.find(file);
  if (it == files_.end()) {
    Enter("WriteFile");
    return kErrInvalidHandle;
  }
  OpenFileRec& f = *it->second;
  if (auto e = Enter("WriteFile", {f.subject})) return *e;
  NoteNetwork(f.network, "WriteFile", f.subject);
  if (!(f.access & kAccessWriteBits)) return kErrAccessDenied;
  if (size > 0 && data == nullptr) return kErrInvalidParameter;
  Bytes& content = f.node->data;
  // A write past the end grows the content, filling with zeros. Example: 10 bytes, position 8,
  // size 4 grows it to 12 bytes, and the position ends at 12.
  const std::uint64_t end = f.position + size;
  if (content.size() < end) content.resize(static_cast<std::size_t>(end), 0);
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::copy(src, src + size, content.begin() + static_cast<std::ptrdiff_t>(f.position));
  f.position = end;
  f.node->lastWrite = Now();
  written = size;
  return kOk;
}

std::uint32_t MemoryMachine::SeekToEnd(Handle file, std::uint64_t& newPosition) {
  std::lock_guard lk(mu_);
  newPosition = 0;
  auto it = files_.find(file);
  if (it == files_.end()) {
    Enter("SetFilePointerEx");
    return kErrInvalidHandle;
  }
  if (auto e = Enter("SetFilePointerEx", {it->second->subject})) return *e;
  // Moves the handle to the current end. No network use is recorded for it.
  it->second->position = it->second->node->data.size();
  newPosition = it->second->position;
  return kOk;
}

std::uint32_t MemoryMachine::GetFileSize(Handle file, std::uint64_t& size) {
  std::lock_guard lk(mu_);
  size = 0;
  auto it = files_.find(file);
  if (it == files_.end()) {
    Enter("GetFileSizeEx");
    return kErrInvalidHandle;
  }
  if (auto e = Enter("GetFileSizeEx", {it->second->subject})) return *e;
  size = it->second->node->data.size();
  return kOk;
}

std::uint32_t MemoryMachine::GetFileWriteTimeOf(Handle file, FileTime& lastWrite) {
  std::lock_guard lk(mu_);
  lastWrite = 0;
  auto it = files_.find(file);
  if (it == files_.end()) {
    Enter("GetFileTime");
    return kErrInvalidHandle;
  }
  if (auto e = Enter("GetFileTime", {it->second->subject})) return *e;
  lastWrite = it->second->node->lastWrite;
  return kOk;
}

std::uint32_t MemoryMachine::DeleteFile(const String& path) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("DeleteFileW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "DeleteFileW", path);
  std::uint32_t err;
  auto node = Lookup(loc, err);
  if (!node) return err;
  // Folders and read-only files cannot be deleted. An open that shares delete does not prevent it:
  // that handle keeps the node through its shared pointer after the name is gone.
  if (node->folder) return kErrAccessDenied;
  if (node->attributes & kAttrReadOnly) return kErrAccessDenied;
  if (OpenWithoutShareDelete(node.get())) return kErrSharingViolation;
  if (loc.volume->type == DriveType::CdRom) return kErrWriteProtect;
  // The parent exists, because the node was just found through it.
  LookupParent(loc, err)->children.erase(UpperKey(loc.parts.back()));
  return kOk;
}

std::uint32_t MemoryMachine::ReplaceFileWith(const String& from, const String& to) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("MoveFileExW", {from, to})) return *e;
  Location src = Locate(from);
  Location dst = Locate(to);
  // One network call is recorded for the move, under the source name, when either side is on the
  // network.
  NoteNetwork(src.network || dst.network, "MoveFileExW", from);
  std::uint32_t err;
  auto node = Lookup(src, err);
  if (!node) return err;
  if (src.parts.empty()) return kErrAccessDenied;
  // The destination's error counts only after the source is found, so a missing source is reported
  // first.
  if (dst.error) return dst.error;
  auto dstParent = LookupParent(dst, err);
  if (!dstParent) return err;
  // The move never copies: two different volumes give kErrNotSameDevice.
  if (src.volume != dst.volume) return kErrNotSameDevice;
  if (src.volume->type == DriveType::CdRom) return kErrWriteProtect;
  const String dstKey = UpperKey(dst.parts.back());
  auto existing = dstParent->children.find(dstKey);
  // When the destination key already holds this same node, only the spelling of the name changes.
  if (existing != dstParent->children.end() && existing->second == node) {
    node->name = dst.parts.back();  // same file: a change of letter case at most
    return kOk;
  }
  if (node->folder) {
    // A folder cannot move below itself.
    bool inside = dst.parts.size() > src.parts.size();
    for (std::size_t i = 0; inside && i < src.parts.size(); ++i)
      inside = UpperKey(src.parts[i]) == UpperKey(dst.parts[i]);
    if (inside) return kErrSharingViolation;
  }
  if (OpenWithoutShareDelete(node.get())) return kErrSharingViolation;
  if (existing != dstParent->children.end()) {
    const Node& target = *existing->second;
    // An existing destination is replaced only when it is a writable file that no handle holds
    // open, whatever that handle's share mode.
    if (target.folder || (target.attributes & kAttrReadOnly)) return kErrAccessDenied;
    for (const auto& [h, f] : files_)
      if (f->node.get() == &target) return kErrAccessDenied;  // a file in use cannot be replaced
  }
  // The source name goes first. Assigning the destination key then drops any file that was there.
  LookupParent(src, err)->children.erase(UpperKey(src.parts.back()));
  node->name = dst.parts.back();
  dstParent->children[dstKey] = node;
  return kOk;
}

std::uint32_t MemoryMachine::ReplaceFileKeeping(const String& replaced, const String& replacement,
                                                const String& backup) {
  std::lock_guard lk(mu_);
  const std::optional<std::uint32_t> injected = Enter("ReplaceFileW", {replaced, replacement, backup});
  // An injected error other than the two partial-failure codes returns at once. Those two run all
  // checks below, carry out step one only, and then return the injected code.
  if (injected && *injected != kErrUnableToMoveReplacement && *injected != kErrUnableToMoveReplacement2)
    return *injected;
  Location target = Locate(replaced);
  Location source = Locate(replacement);
  // An empty backup means no backup location: the old file is then dropped instead of kept.
  Location keep = backup.empty() ? Location{} : Locate(backup);
  NoteNetwork(target.network || source.network, "ReplaceFileW", replaced);
  std::uint32_t err;
  auto old = Lookup(target, err);
  // A missing file to replace is reported as kErrFileNotFound unless its folder is missing.
  // WriteFileReplacing relies on that code to fall back to a plain rename.
  if (!old) return err == kErrPathNotFound ? err : kErrFileNotFound;
  auto fresh = Lookup(source, err);
  if (!fresh) return err;
  if (old->folder || fresh->folder || target.parts.empty() || source.parts.empty()) return kErrAccessDenied;
  // The replaced file, its replacement and the backup must all be on one volume.
  if (target.volume != source.volume || (!backup.empty() && (keep.error || keep.volume != target.volume)))
    return kErrNotSameDevice;
  if (target.volume->type == DriveType::CdRom) return kErrWriteProtect;
  if (old->attributes & kAttrReadOnly) return kErrAccessDenied;
  // Any open handle on either file refuses the replacement, whatever its share mode.
  for (const auto& [h, f] : files_)
    if (f->node == old || f->node == fresh) return kErrSharingViolation;
  auto targetParent = LookupParent(target, err);
  auto sourceParent = LookupParent(source, err);
  std::shared_ptr<Node> backupParent;
  if (!backup.empty()) {
    backupParent = LookupParent(keep, err);
    if (!backupParent) return err;
    const auto existing = backupParent->children.find(UpperKey(keep.parts.back()));
    // An existing plain file at the backup name is overwritten by step one. A folder or read-only
    // file there stops the call before anything moves.
    if (existing != backupParent->children.end() &&
        (existing->second->folder || (existing->second->attributes & kAttrReadOnly)))
      return kErrUnableToRemoveReplaced;
  }
  // Step one: the replaced file leaves its name, for the backup name.
  const auto moveOldAway = [&] {
    targetParent->children.erase(UpperKey(target.parts.back()));
    if (!backupParent) return;
    old->name = keep.parts.back();
    backupParent->children[UpperKey(keep.parts.back())] = old;
  };
  if (injected) {
    // After a partial failure the old file sits under the backup name and the replacement keeps
    // its temporary name. WriteFileReplacing repairs this state.
    if (*injected == kErrUnableToMoveReplacement || *injected == kErrUnableToMoveReplacement2) moveOldAway();
    return *injected;
  }
  moveOldAway();
  // Step two: the replacement takes the name, with the old file's access
  // list and attributes.
  sourceParent->children.erase(UpperKey(source.parts.back()));
  // The replacement takes the old file's access list and attributes but keeps its own data and
  // write time.
  fresh->dacl = old->dacl;
  fresh->attributes = old->attributes;
  fresh->name = target.parts.back();
  targetParent->children[UpperKey(target.parts.back())] = fresh;
  return kOk;
}

std::uint32_t MemoryMachine::GetTempFileName(const String& folder, const String& prefix, String& path,
                                             std::uint32_t uniqueNumber) {
  std::lock_guard lk(mu_);
  path.clear();
  if (auto e = Enter("GetTempFileNameW", {folder})) return *e;
  // With a given number, only the name is formed. The folder must exist as a folder, and nothing
  // is created or checked for the CD-ROM case.
  if (uniqueNumber != 0) {
    // The name is only formed: the folder must exist, nothing is created
    // and nothing is tested for writing.
    Location loc = Locate(folder);
    NoteNetwork(loc.network, "GetTempFileNameW", folder);
    std::uint32_t err;
    auto dir = Lookup(loc, err);
    if (!dir || !dir->folder) return kErrDirectory;
    // Example: number 0x1A and prefix "QVWX" give "QVW1A.tmp", with at most three characters of
    // prefix and no leading zeros.
    String hex = Hex(uniqueNumber, 8);
    while (hex.size() > 1 && hex[0] == u'0') hex.erase(0, 1);
    const String name = WithTrailingBackslash(folder) + prefix.substr(0, std::min<std::size_t>(prefix.size(), 3)) +
                        Upper(hex) + u".tmp";
    // Names of 260 characters or more fail, and path stays empty.
    if (name.size() >= 260) return 111;  // ERROR_BUFFER_OVERFLOW
    path = name;
    return kOk;
  }
  Location loc = Locate(folder);
  NoteNetwork(loc.network, "GetTempFileNameW", folder);
  std::uint32_t err;
  auto dir = Lookup(loc, err);
  if (!dir || !dir->folder) return kErrDirectory;
  if (loc.volume->type == DriveType::CdRom) return kErrWriteProtect;
  const String pre = prefix.substr(0, std::min<std::size_t>(prefix.size(), 3));
  // The search starts from the time plus a per-machine counter, masked to 16 bits. Calls close
  // together therefore start from different values.
  std::uint32_t unique = static_cast<std::uint32_t>((NowMs() + tempCounter_++) & 0xFFFF);
  // Tries each 16-bit value once, skipping 0. The first free name is created as an empty file, so
  // the name stays taken for the caller.
  for (int tries = 0; tries < 0x10000; ++tries, unique = (unique + 1) & 0xFFFF) {
    if (unique == 0) continue;
    // Example: unique 0x00A5 with prefix "QVB" gives "00a5", then "A5", then "QVBA5.tmp".
    String hex = Hex(unique, 4);
    while (hex.size() > 1 && hex[0] == u'0') hex.erase(0, 1);
    const String name = pre + Upper(hex) + u".tmp";
    const String key = UpperKey(name);
    if (dir->children.count(key)) continue;
    dir->children[key] = NewNode(name, false);
    ++tempFilesCreated_;
    // The returned path joins the folder as the caller wrote it, not normalised, with the new
    // name.
    path = WithTrailingBackslash(folder) + name;
    return kOk;
  }
  // Reached only when all 65535 names are in use.
  return kErrFileExists;
}

std::uint32_t MemoryMachine::GetFullPathName(const String& path, String& full) {
  std::lock_guard lk(mu_);
  full.clear();
  if (auto e = Enter("GetFullPathNameW", {path})) return *e;
  // Computes the name only. Whether the file or its drive exists is not checked.
  return FullPath(path, full);
}

std::uint32_t MemoryMachine::FindFirstFileWriteTime(const String& pattern, FileTime& lastWrite) {
  std::lock_guard lk(mu_);
  lastWrite = 0;
  if (auto e = Enter("FindFirstFileW", {pattern})) return *e;
  Location loc = Locate(pattern);
  NoteNetwork(loc.network, "FindFirstFileW", pattern);
  if (loc.error) return loc.error;
  // A pattern that names a volume root finds nothing.
  if (loc.parts.empty()) return kErrFileNotFound;
  const String last = loc.parts.back();
  // Without wildcards the name itself is looked up, and it may be a file or a folder.
  if (!HasWildcards(last)) {
    std::uint32_t err;
    auto node = Lookup(loc, err);
    if (!node) return err;
    lastWrite = node->lastWrite;
    return kOk;
  }
  std::uint32_t err;
  auto dir = LookupParent(loc, err);
  if (!dir) return err;
  String pat = UpperKey(last);
  // "*.*" becomes "*", so names without a dot also match, as they do in Windows.
  if (pat == u"*.*") pat = u"*";
  // Gives the write time of the first matching child in the folder's iteration order.
  for (const auto& [key, child] : dir->children) {
    if (WildMatch(pat, key)) {
      lastWrite = child->lastWrite;
      return kOk;
    }
  }
  return kErrFileNotFound;
}

DriveType MemoryMachine::GetDriveType(const String& rootPath) {
  std::lock_guard lk(mu_);
  // An injected error makes the type Unknown, since this call returns no error code.
  if (Enter("GetDriveTypeW", {rootPath})) return DriveType::Unknown;
  // An empty root means the current directory's drive: its first three characters, for example
  // "C:\".
  String root = rootPath.empty() ? currentDirectory_.substr(0, 3) : rootPath;
  if (root.size() == 2 && IsDrivePath(root)) root += u'\\';
  String full;
  if (FullPath(root, full) != kOk) return DriveType::NoRootDir;
  String prefix;
  std::vector<String> parts;
  SplitRoot(full, prefix, parts);
  // Only roots qualify. "C:\x" gives NoRootDir.
  if (!parts.empty()) return DriveType::NoRootDir;
  // A network root is Remote only when it resolves to a known share.
  if (IsUnc(prefix)) {
    Location loc = Locate(full);
    return loc.error ? DriveType::NoRootDir : DriveType::Remote;
  }
  auto d = drives_.find(AsciiUpper(prefix[0]));
  if (d == drives_.end()) return DriveType::NoRootDir;
  switch (d->second->kind) {
    case Drive::Kind::Local: return d->second->volume->type;
    case Drive::Kind::Mapped: return DriveType::Remote;
    // A substituted drive reports the type of the place it leads to.
    case Drive::Kind::Subst: {
      Location loc = Locate(full);
      if (loc.error) return DriveType::NoRootDir;
      return loc.network ? DriveType::Remote : loc.volume->type;
    }
  }
  return DriveType::Unknown;
}

std::uint32_t MemoryMachine::GetVolumeInformation(const String& rootPath, std::uint32_t& fileSystemFlags,
                                                  String& fileSystemName, String* volumeName,
                                                  std::uint32_t* serialNumber) {
  std::lock_guard lk(mu_);
  fileSystemFlags = 0;
  fileSystemName.clear();
  if (volumeName) volumeName->clear();
  if (serialNumber) *serialNumber = 0;
  if (auto e = Enter("GetVolumeInformationW", {rootPath})) return *e;
  // As in Windows, the root must end with a backslash: "C:" is refused and "C:\" accepted.
  if (rootPath.empty() || !HasTrailingBackslash(rootPath)) return kErrInvalidName;
  String full;
  if (std::uint32_t e = FullPath(rootPath, full)) return e;
  String prefix;
  std::vector<String> parts;
  SplitRoot(full, prefix, parts);
  // A path below a root gives kErrDirNotRoot.
  if (!parts.empty()) return kErrDirNotRoot;
  Location loc = Locate(full);
  NoteNetwork(loc.network, "GetVolumeInformationW", rootPath);
  std::uint32_t err;
  // The root must resolve, so an unknown share or drive fails here.
  if (!Lookup(loc, err)) return err;
  fileSystemFlags = loc.volume->fsFlags;
  fileSystemName = loc.volume->fsName;
  if (volumeName) *volumeName = loc.volume->label;
  if (serialNumber) *serialNumber = loc.volume->serial;
  return kOk;
}

// ------------------------------------------------------------------ network names

std::uint32_t MemoryMachine::QueryDosDevice(const String& deviceName, std::vector<String>& targets) {
  std::lock_guard lk(mu_);
  targets.clear();
  if (auto e = Enter("QueryDosDeviceW", {deviceName})) return *e;
  // An empty device name lists every drive as "X:" rather than giving device targets.
  if (deviceName.empty()) {
    for (const auto& [letter, drive] : drives_) targets.push_back(String(1, letter) + u":");
    return kOk;
  }
  if (deviceName.size() != 2 || !IsDrivePath(deviceName)) return kErrFileNotFound;
  const char16_t letter = AsciiUpper(deviceName[0]);
  auto d = drives_.find(letter);
  if (d == drives_.end()) return kErrFileNotFound;
  const Drive& drive = *d->second;
  switch (drive.kind) {
    case Drive::Kind::Local:
      // CD-ROM devices count from zero, using the volume number minus one. Other local volumes use
      // the volume number as it stands.
      if (drive.volume->type == DriveType::CdRom)
        targets.push_back(u"\\Device\\CdRom" + ToString(drive.volume->number - 1));
      else
        targets.push_back(u"\\Device\\HarddiskVolume" + ToString(drive.volume->number));
      break;
    case Drive::Kind::Mapped:
      // Example: a drive mapped to "\\SRV\SH" ends in "\SRV\SH", because its first backslash is
      // dropped after the 16-digit connection id.
      targets.push_back(u"\\Device\\LanmanRedirector\\;" + String(1, letter) + u":" + Hex(drive.connectionId, 16) +
                        drive.unc.substr(1));
      break;
    case Drive::Kind::Subst:
      targets.push_back(u"\\??\\" + drive.target);
      break;
  }
  return kOk;
}

std::uint32_t MemoryMachine::GetUniversalName(const String& path, String& universalName) {
  std::lock_guard lk(mu_);
  universalName.clear();
  if (auto e = Enter("WNetGetUniversalNameW", {path})) return *e;
  // Only drive paths on mapped drives have a network name. Every other path gives
  // kErrNotConnected.
  if (!IsDrivePath(path)) return kErrNotConnected;
  auto d = drives_.find(AsciiUpper(path[0]));
  if (d == drives_.end() || d->second->kind != Drive::Kind::Mapped) return kErrNotConnected;
  const String rest = path.substr(2);
  universalName = d->second->unc;
  // Example: Z: mapped to "\\SRV\SH". "Z:\a" gives "\\SRV\SH\a", "Z:" gives "\\SRV\SH", and "Z:\"
  // gives "\\SRV\SH" unless universalRootBackslash_ keeps the backslash.
  if (rest != u"\\" || universalRootBackslash_) universalName += rest;
  return kOk;
}

std::uint32_t MemoryMachine::NetShareGetInfo(const String& server, const String& share, String& localPath) {
  std::lock_guard lk(mu_);
  localPath.clear();
  if (auto e = Enter("NetShareGetInfo", {server + u"\\" + share})) return *e;
  // The availability switch and a forced status are checked before any lookup.
  if (!netApiAvailable_) return kApiUnavailable;
  if (netShareGetInfoStatus_) return netShareGetInfoStatus_;
  String name = server;
  while (!name.empty() && name[0] == u'\\') name.erase(0, 1);
  const String key = UpperKey(share);
  // An empty server name, or this machine's own name, looks among the local shares.
  if (name.empty() || UpperKey(name) == UpperKey(computerName_)) {
    for (const auto& s : shares_) {
      if (UpperKey(s->name) == key) {
        localPath = s->localPath;
        return kOk;
      }
    }
    return kErrNetNameNotFound;
  }
  auto it = servers_.find(UpperKey(name));
  if (it == servers_.end()) return kErrBadNetPath;
  auto sh = it->second->shares.find(key);
  if (sh == it->second->shares.end()) return kErrNetNameNotFound;
  // A remote share whose path on its server is unknown gives kErrAccessDenied.
  if (sh->second.pathOnServer.empty()) return kErrAccessDenied;
  localPath = sh->second.pathOnServer;
  return kOk;
}

std::uint32_t MemoryMachine::NetShareEnum(std::uint32_t& resumeHandle, std::vector<ShareEntry>& batch) {
  std::lock_guard lk(mu_);
  batch.clear();
  if (auto e = Enter("NetShareEnum")) return *e;
  if (!netApiAvailable_) return kApiUnavailable;
  if (netShareEnumStatus_) return netShareEnumStatus_;
  std::vector<ShareEntry> all;
  // When enabled, the special shares come first: ADMIN$, then one X$ per fixed local drive, then
  // IPC$. The machine's own shares follow.
  if (specialShares_) {
    all.push_back({u"ADMIN$", kShareTypeSpecial, u"C:\\Windows"});
    for (const auto& [letter, drive] : drives_)
      if (drive->kind == Drive::Kind::Local && drive->volume->type == DriveType::Fixed)
        all.push_back({String(1, letter) + u"$", kShareTypeSpecial, String(1, letter) + u":\\"});
    all.push_back({u"IPC$", kShareTypeSpecial | 3, u""});
  }
  for (const auto& s : shares_) all.push_back({s->name, s->type, s->localPath});
  // resumeHandle is an index into the full list, and a batch size of 0 returns all entries.
  // Example with 5 entries and batch 2: handles 0 and 2 return two entries each with kErrMoreData;
  // handle 4 returns one entry with kOk and leaves the handle at 5.
  const std::size_t start = std::min<std::size_t>(resumeHandle, all.size());
  const std::size_t count = netShareEnumBatch_ == 0 ? all.size() - start
                                                    : std::min<std::size_t>(netShareEnumBatch_, all.size() - start);
  batch.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
               all.begin() + static_cast<std::ptrdiff_t>(start + count));
  resumeHandle = static_cast<std::uint32_t>(start + count);
  return start + count < all.size() ? kErrMoreData : kOk;
}

// ------------------------------------------------------------------ security descriptors

std::uint32_t MemoryMachine::GetFileDacl(const String& path, Dacl& dacl, DaclStep* failedAt) {
  std::lock_guard lk(mu_);
  dacl = Dacl{};
  DaclStep ignored;
  // When the caller passes failedAt, it always holds the step that failed, or None on success.
  DaclStep& step = failedAt ? *failedAt : ignored;
  step = DaclStep::GetFileSecurity;
  if (auto e = Enter("GetFileSecurityW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "GetFileSecurityW", path);
  std::uint32_t err;
  auto node = Lookup(loc, err);
  if (!node) return err;
  // The steps after the descriptor is read, each with its own injection.
  step = DaclStep::GetSecurityDescriptorDacl;
  if (auto e = Enter("GetSecurityDescriptorDacl", {path})) return *e;
  Dacl read;
  // A volume without persistent access lists yields a list that is not present. The call still
  // succeeds.
  if (loc.volume->fsFlags & kFsPersistentAcls) read = node->dacl;
  if (read.present) {
    step = DaclStep::GetAclInformation;
    if (auto e = Enter("GetAclInformation", {path})) return *e;
    step = DaclStep::GetAce;
    // One GetAce injection point per entry, so a test can fail the read at any entry.
    for (std::size_t i = 0; i < read.entries.size(); ++i)
      if (auto e = Enter("GetAce", {path})) return *e;
  }
  dacl = std::move(read);
  step = DaclStep::None;
  return kOk;
}

std::uint32_t MemoryMachine::SetFileDacl(const String& path, const Dacl& dacl, DaclStep* failedAt) {
  std::lock_guard lk(mu_);
  DaclStep ignored;
  DaclStep& step = failedAt ? *failedAt : ignored;
  // The list and the descriptor are built in memory first, each step with
  // its own injection, as the real calls do; then the descriptor is stored.
  if (dacl.present) {
    step = DaclStep::InitializeAcl;
    if (auto e = Enter("InitializeAcl", {path})) return *e;
    for (const Ace& ace : dacl.entries) {
      step = ace.type == kAceDenied ? DaclStep::AddAccessDeniedAce : DaclStep::AddAccessAllowedAce;
      // Entries of other types are stored too, so that tests can lay them out.
      if (auto e = Enter(ace.type == kAceDenied ? "AddAccessDeniedAceEx" : "AddAccessAllowedAceEx", {ace.sid})) return *e;
    }
  }
  step = DaclStep::InitializeSecurityDescriptor;
  if (auto e = Enter("InitializeSecurityDescriptor", {path})) return *e;
  step = DaclStep::SetSecurityDescriptorDacl;
  if (auto e = Enter("SetSecurityDescriptorDacl", {path})) return *e;
  step = DaclStep::SetFileSecurity;
  if (auto e = Enter("SetFileSecurityW", {path})) return *e;
  Location loc = Locate(path);
  NoteNetwork(loc.network, "SetFileSecurityW", path);
  std::uint32_t err;
  auto node = Lookup(loc, err);
  if (!node) return err;
  // The injection points all run before the lookup. A missing file or a volume without access
  // lists fails only afterwards, with the step left at SetFileSecurity.
  if (!(loc.volume->fsFlags & kFsPersistentAcls)) return kErrNotSupported;
  node->dacl = dacl;
  step = DaclStep::None;
  return kOk;
}

// ------------------------------------------------------------------ shell links

std::uint32_t MemoryMachine::CreateShellLink(const String& linkPath, const ShellLink& link) {
  std::lock_guard lk(mu_);
  if (auto e = Enter("IPersistFile::Save", {linkPath})) return *e;
  Location loc = Locate(linkPath);
  NoteNetwork(loc.network, "IPersistFile::Save", linkPath);
  std::uint32_t err;
  // Errors here are returned as HRESULTs made from the Windows codes.
  if (loc.error) return HresultFromWin32(loc.error);
  auto parent = LookupParent(loc, err);
  if (!parent) return HresultFromWin32(err);
  if (loc.volume->type == DriveType::CdRom) return HresultFromWin32(kErrWriteProtect);
  const String key = UpperKey(loc.parts.back());
  auto it = parent->children.find(key);
  std::shared_ptr<Node> node;
  if (it != parent->children.end()) {
    node = it->second;
    if (node->folder || (node->attributes & kAttrReadOnly)) return HresultFromWin32(kErrAccessDenied);
    // A conflict arises if an existing open does not share writing or is itself writing, since the
    // save shares only reading.
    if (SharingConflict(node.get(), kGenericWrite, kShareRead)) return HresultFromWin32(kErrSharingViolation);
  } else {
    node = NewNode(loc.parts.back(), false);
    parent->children[key] = node;
  }
  // An existing file is overwritten in place, keeping its access list and attributes.
  node->data = EncodeLink(link);
  node->lastWrite = Now();
  return kOk;
}

std::uint32_t MemoryMachine::ReadShellLink(const String& linkPath, ShellLink& link) {
  std::lock_guard lk(mu_);
  link = ShellLink{};
  if (auto e = Enter("IPersistFile::Load", {linkPath})) return *e;
  Location loc = Locate(linkPath);
  NoteNetwork(loc.network, "IPersistFile::Load", linkPath);
  std::uint32_t err;
  auto node = Lookup(loc, err);
  if (!node) return HresultFromWin32(err);
  if (node->folder) return HresultFromWin32(kErrAccessDenied);
  if (SharingConflict(node.get(), kGenericRead, kShareRead | kShareWrite))
    return HresultFromWin32(kErrSharingViolation);
  ShellLink decoded;
  // Content that is not a record written by CreateShellLink gives kHrFail. The link is then left
  // empty.
  if (!DecodeLink(node->data, decoded)) return kHrFail;
  link = decoded;
  return kOk;
}

// ------------------------------------------------------------------ set-up

bool MemoryMachine::AddDrive(char16_t letter, DriveType type, std::uint32_t fsFlags, const String& fsName) {
  std::lock_guard lk(mu_);
  letter = AsciiUpper(letter);
  // Only the letters A to Z are accepted, in either case, and each letter only once.
  if (letter < u'A' || letter > u'Z' || drives_.count(letter)) return false;
  auto d = std::make_unique<Drive>();
  d->kind = Drive::Kind::Local;
  d->volume = MakeVolume(type, fsFlags, fsName);
  drives_[letter] = std::move(d);
  return true;
}

bool MemoryMachine::AddShare(const String& name, const String& localPath, std::uint32_t type) {
  std::lock_guard lk(mu_);
  if (name.empty()) return false;
  // Share names are unique regardless of case.
  for (const auto& s : shares_)
    if (UpperKey(s->name) == UpperKey(name)) return false;
  // The share's local folder is created, with its parents, if it is missing.
  if (!MakeDirectoriesLocked(localPath)) return false;
  auto s = std::make_unique<OwnShare>();
  s->name = name;
  s->localPath = WithoutTrailingBackslash(localPath);
  // The trailing backslash is removed, except that a drive root stays "D:\". Locate adds one back
  // before appending parts.
  if (s->localPath.size() == 2 && IsDrivePath(s->localPath)) s->localPath += u'\\';
  s->type = type;
  shares_.push_back(std::move(s));
  return true;
}

bool MemoryMachine::RemoveShare(const String& name) {
  std::lock_guard lk(mu_);
  for (auto it = shares_.begin(); it != shares_.end(); ++it) {
    if (UpperKey((*it)->name) == UpperKey(name)) {
      shares_.erase(it);
      return true;
    }
  }
  return false;
}

void MemoryMachine::SetSpecialShares(bool on) {
  std::lock_guard lk(mu_);
  specialShares_ = on;
}

void MemoryMachine::AddRemoteShare(const String& server, const String& share, std::uint32_t fsFlags,
                                   const String& fsName, const String& pathOnServer) {
  std::lock_guard lk(mu_);
  // Repeated calls for one server and share reuse them. The share keeps its volume and only its
  // name and server path change.
  auto& srv = servers_[UpperKey(server)];
  if (!srv) {
    srv = std::make_unique<RemoteServer>();
    srv->name = server;
  }
  auto& sh = srv->shares[UpperKey(share)];
  if (!sh.volume) sh.volume = MakeVolume(DriveType::Fixed, fsFlags, fsName);
  sh.name = share;
  sh.pathOnServer = pathOnServer;
}

bool MemoryMachine::MapDrive(char16_t letter, const String& uncRoot) {
  std::lock_guard lk(mu_);
  letter = AsciiUpper(letter);
  String unc = WithoutTrailingBackslash(uncRoot);
  if (letter < u'A' || letter > u'Z' || drives_.count(letter) || !IsUnc(unc)) return false;
  const std::size_t s1 = unc.find(u'\\', 2);
  // Exactly "\\server\share" is accepted: both names non-empty and nothing below the share.
  if (s1 == String::npos || s1 == 2 || s1 + 1 >= unc.size() || unc.find(u'\\', s1 + 1) != String::npos) return false;
  auto d = std::make_unique<Drive>();
  d->kind = Drive::Kind::Mapped;
  d->unc = unc;
  d->connectionId = 0x0001A2B3u + static_cast<std::uint64_t>(letter) * 0x100;
  drives_[letter] = std::move(d);
  return true;
}

bool MemoryMachine::Subst(char16_t letter, const String& target) {
  std::lock_guard lk(mu_);
  letter = AsciiUpper(letter);
  // The target must be a drive path. Its trailing backslash is removed, except that a bare drive
  // keeps "X:\".
  if (letter < u'A' || letter > u'Z' || drives_.count(letter) || !IsDrivePath(target)) return false;
  auto d = std::make_unique<Drive>();
  d->kind = Drive::Kind::Subst;
  d->target = WithoutTrailingBackslash(target);
  if (d->target.size() == 2) d->target += u'\\';
  drives_[letter] = std::move(d);
  return true;
}

bool MemoryMachine::SetVolumeLabel(char16_t letter, const String& label) {
  std::lock_guard lk(mu_);
  auto d = drives_.find(AsciiUpper(letter));
  // Only local drives carry a volume label.
  if (d == drives_.end() || d->second->kind != Drive::Kind::Local) return false;
  d->second->volume->label = label;
  return true;
}

void MemoryMachine::RemoveDrive(char16_t letter) {
  std::lock_guard lk(mu_);
  drives_.erase(AsciiUpper(letter));
}

void MemoryMachine::SetUniversalNameRootBackslash(bool keep) {
  std::lock_guard lk(mu_);
  universalRootBackslash_ = keep;
}

void MemoryMachine::SetCurrentDirectory(const String& path) {
  std::lock_guard lk(mu_);
  String full;
  // The current directory is stored normalised. A path that cannot be normalised leaves it
  // unchanged.
  if (FullPath(path, full) == kOk) currentDirectory_ = full;
}

void MemoryMachine::SetNetApiAvailable(bool available) {
  std::lock_guard lk(mu_);
  netApiAvailable_ = available;
}

void MemoryMachine::SetNetShareGetInfoStatus(std::uint32_t status) {
  std::lock_guard lk(mu_);
  netShareGetInfoStatus_ = status;
}

void MemoryMachine::SetNetShareEnumStatus(std::uint32_t status) {
  std::lock_guard lk(mu_);
  netShareEnumStatus_ = status;
}

void MemoryMachine::SetNetShareEnumBatchSize(std::uint32_t size) {
  std::lock_guard lk(mu_);
  netShareEnumBatch_ = size;
}

// ------------------------------------------------------------------ test helpers

bool MemoryMachine::MakeDirectoriesLocked(const String& path) {
  // The caller holds the lock. Missing folders are created, with no check for CD-ROM volumes, and
  // a file found in the way fails the call.
  Location loc = Locate(path);
  if (loc.error) return false;
  std::shared_ptr<Node> node = loc.volume->root;
  for (const String& part : loc.parts) {
    auto& child = node->children[UpperKey(part)];
    if (!child) child = NewNode(part, true);
    if (!child->folder) return false;
    node = child;
  }
  return true;
}

bool MemoryMachine::MakeDirectories(const String& path) {
  std::lock_guard lk(mu_);
  return MakeDirectoriesLocked(path);
}

// The caller holds the lock. The file is written with no sharing, read-only or CD-ROM checks,
// creating missing folders on the way. It returns null when a folder stands in the file's place or
// a file in a folder's place.
std::shared_ptr<MemoryMachine::Node> MemoryMachine::WriteFileDirect(const String& path, const Bytes& bytes) {
  Location loc = Locate(path);
  if (loc.error || loc.parts.empty()) return nullptr;
  std::shared_ptr<Node> node = loc.volume->root;
  for (std::size_t i = 0; i + 1 < loc.parts.size(); ++i) {
    auto& child = node->children[UpperKey(loc.parts[i])];
    if (!child) child = NewNode(loc.parts[i], true);
    if (!child->folder) return nullptr;
    node = child;
  }
  auto& file = node->children[UpperKey(loc.parts.back())];
  if (!file) file = NewNode(loc.parts.back(), false);
  if (file->folder) return nullptr;
  file->data = bytes;
  file->lastWrite = Now();
  return file;
}

bool MemoryMachine::WriteTextFile(const String& path, std::string_view bytes) {
  std::lock_guard lk(mu_);
  return WriteFileDirect(path, Bytes(bytes.begin(), bytes.end())) != nullptr;
}

bool MemoryMachine::WriteBytes(const String& path, const Bytes& bytes) {
  std::lock_guard lk(mu_);
  return WriteFileDirect(path, bytes) != nullptr;
}

std::optional<Bytes> MemoryMachine::ReadBytes(const String& path) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (!node || node->folder) return std::nullopt;
  return node->data;
}

std::optional<std::string> MemoryMachine::ReadTextFile(const String& path) {
  // Takes the lock only through ReadBytes.
  auto bytes = ReadBytes(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool MemoryMachine::Exists(const String& path) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  return Lookup(Locate(path), err) != nullptr;
}

bool MemoryMachine::IsDirectory(const String& path) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  return node && node->folder;
}

bool MemoryMachine::RemovePath(const String& path) {
  std::lock_guard lk(mu_);
  Location loc = Locate(path);
  std::uint32_t err;
  if (!Lookup(loc, err) || loc.parts.empty()) return false;
  // Removes a file, or a folder with all its contents. A volume root is refused.
  return LookupParent(loc, err)->children.erase(UpperKey(loc.parts.back())) == 1;
}

bool MemoryMachine::SetLastWriteTime(const String& path, FileTime time) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (!node) return false;
  node->lastWrite = time;
  return true;
}

std::optional<FileTime> MemoryMachine::LastWriteTime(const String& path) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (!node) return std::nullopt;
  return node->lastWrite;
}

bool MemoryMachine::SetAttributeBits(const String& path, std::uint32_t bits, bool on) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (!node) return false;
  if (on)
    node->attributes |= bits;
  else
    node->attributes &= ~bits;
  return true;
}

std::optional<std::uint32_t> MemoryMachine::Attributes(const String& path) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (!node) return std::nullopt;
  return node->attributes;
}

bool MemoryMachine::SetReadOnly(const String& path, bool readOnly) {
  std::lock_guard lk(mu_);
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (!node) return false;
  if (readOnly)
    node->attributes |= kAttrReadOnly;
  else
    node->attributes &= ~kAttrReadOnly;
  return true;
}

std::vector<String> MemoryMachine::ListFolder(const String& path) {
  std::lock_guard lk(mu_);
  std::vector<String> names;
  std::uint32_t err;
  auto node = Lookup(Locate(path), err);
  if (node && node->folder)
    for (const auto& [key, child] : node->children) names.push_back(child->name);
  return names;
}

std::size_t MemoryMachine::OpenFileCount() const {
  std::lock_guard lk(mu_);
  // Counts the handles currently open.
  return files_.size();
}

}  // namespace qv::platform
