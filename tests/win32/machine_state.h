// Scope guards for the Wine test programs, which all share one prefix: the
// machine-wide registry values a test sets are put back when the guard goes
// (also after a failed ASSERT, which leaves the test body early), and
// scratch folders get a name no earlier run used and are removed with
// their contents.
//
// A crash skips every guard, so a test never relies on a value being
// absent: it sets each value its case depends on, and the next run starts
// from what it sets, not from what a crashed run left. The tests that write
// the machine's registry or environment hold the CTest resource lock
// "qv_machine_registry" (see the CMakeLists.txt beside each of them), so
// no other such program runs meanwhile.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// Registry values changed for the length of a scope. The first change of a
// value records what it was; the destructor restores every value in reverse
// order and removes the keys the guard had to create (when empty of subkeys).
class RegistryGuard {
 public:
  RegistryGuard() = default;
  RegistryGuard(const RegistryGuard&) = delete;
  RegistryGuard& operator=(const RegistryGuard&) = delete;
  ~RegistryGuard() { Restore(); }

  // `view` is 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY.
  bool SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value, REGSAM view = 0) {
    return Write(root, key, name, view, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  bool SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
                 REGSAM view = 0) {
    return Write(root, key, name, view, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  // Makes sure the value is absent (a case that relies on the default).
  void Delete(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view = 0) {
    Remember(root, key, name, view);
    DeleteValue(root, key, name, view);
  }
  // Records a value the code under test will write, so that it is put back.
  void Watch(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view = 0) {
    Remember(root, key, name, view);
  }

  void Restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->existed)
        RawWrite(it->root, it->key, it->name, it->view, it->type, it->data.data(), static_cast<DWORD>(it->data.size()));
      else
        DeleteValue(it->root, it->key, it->name, it->view);
    }
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
      RegDeleteKeyExW(it->root, it->key.c_str(), it->view, 0);
    saved_.clear();
    created_.clear();
  }

 private:
  struct Saved {
    HKEY root;
    std::wstring key, name;
    REGSAM view;
    bool existed = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
  };
  struct Created {
    HKEY root;
    std::wstring key;
    REGSAM view;
  };

  void Remember(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    for (const Saved& s : saved_)
      if (s.root == root && s.view == view && lstrcmpiW(s.key.c_str(), key.c_str()) == 0 &&
          lstrcmpiW(s.name.c_str(), name.c_str()) == 0)
        return;
    Saved s{root, key, name, view, false, REG_NONE, {}};
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) == ERROR_SUCCESS) {
      DWORD size = 0;
      if (RegQueryValueExW(h, name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
        s.data.resize(size);
        s.existed = RegQueryValueExW(h, name.c_str(), nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
        s.data.resize(size);
      }
      RegCloseKey(h);
    }
    saved_.push_back(std::move(s));
  }

  bool Write(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view, DWORD type, const BYTE* data,
             DWORD size) {
    Remember(root, key, name, view);
    return RawWrite(root, key, name, view, type, data, size);
  }

  bool RawWrite(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view, DWORD type,
                const BYTE* data, DWORD size) {
    HKEY h = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h, &disposition) !=
        ERROR_SUCCESS)
      return false;
    if (disposition == REG_CREATED_NEW_KEY) created_.push_back({root, key, view});
    const LONG rc = RegSetValueExW(h, name.c_str(), 0, type, data, size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
  }

  static void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE | view, &h) != ERROR_SUCCESS) return;
    RegDeleteValueW(h, name.c_str());
    RegCloseKey(h);
  }

  std::vector<Saved> saved_;
  std::vector<Created> created_;
};

// Removes a file or a folder with everything in it.
inline void RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A folder no earlier run used: named after the process, the clock and a
// counter, and created only where nothing of that name exists. Process ids
// come round again under Wine, so a folder an interrupted run left behind
// is passed over, never reused. Removed with its contents by the destructor.
class ScratchFolder {
 public:
  // `parent` without a trailing backslash; empty: the temporary folder.
  explicit ScratchFolder(const std::wstring& prefix, std::wstring parent = L"") {
    if (parent.empty()) {
      wchar_t temp[MAX_PATH + 1] = {};
      const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
      parent.assign(temp, n);
      if (!parent.empty() && parent.back() == L'\\') parent.pop_back();
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::wstring candidate = parent + L"\\" + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = candidate;
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
  }
  // Empty when no folder could be made.
  const std::wstring& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::wstring path_;
};

}  // namespace qvtest
