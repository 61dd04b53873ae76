/*
 * Writes and deletes the registry keys through which COM finds the class. Both public operations
 * ask classRoots where to work, repeat the same edits under each root it returns, and then close
 * the one handle it opened. The two server kinds share the class and ProgID keys and differ in one
 * subkey, so removal looks for the other kind's subkey before it deletes what is shared.
 */
#include "jedsim/com/Registration.h"

#include <vector>

#include "jedsim/com/ClassId.h"

namespace jedsim::com {
namespace {

// The caller closes `user` when it is not null; HKEY_CLASSES_ROOT is predefined and needs no
// closing.
std::vector<HKEY> classRoots(HKEY& user) {
  std::vector<HKEY> roots;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &user, nullptr) == ERROR_SUCCESS)
    roots.push_back(user);
  if (runningUnderWine()) roots.push_back(HKEY_CLASSES_ROOT);
  return roots;
}

LSTATUS setValue(HKEY root, const std::wstring& path, const wchar_t* name,
                 const std::wstring& value) {
  HKEY key = nullptr;
  LSTATUS s =
      RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  // REG_SZ data is counted in bytes with its terminator: "Apartment", 9 characters, is written as
  // 20 bytes.
  s = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return s;
}

bool hasKey(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

const wchar_t* serverKey(ServerKind kind) {
  return kind == ServerKind::Local ? L"LocalServer32" : L"InprocServer32";
}

const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClassIdText;

}  // namespace

bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

HRESULT registerServer(ServerKind kind, const std::wstring& command) {
  HKEY user = nullptr;
  const auto roots = classRoots(user);
  LSTATUS s = roots.empty() ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  for (HKEY root : roots) {
    const std::wstring server = kClassKey + L"\\" + serverKey(kind);
    // The list is built before the loop body runs, so all five writes are attempted even after one
    // fails; the last error is the one reported.
    for (LSTATUS r : {setValue(root, kProgId, nullptr, L"Zimbrel stand-in editor"),
                      setValue(root, std::wstring(kProgId) + L"\\CLSID", nullptr, kClassIdText),
                      setValue(root, kClassKey, nullptr, L"Zimbrel stand-in editor"),
                      setValue(root, kClassKey + L"\\ProgID", nullptr, kProgId),
                      setValue(root, server, nullptr, command)})
      if (r != ERROR_SUCCESS) s = r;
    if (kind == ServerKind::InProcess) {
      // Its objects live in the apartment that made them.
      if (LSTATUS r = setValue(root, server, L"ThreadingModel", L"Apartment"); r != ERROR_SUCCESS)
        s = r;
    }
  }
  if (user) RegCloseKey(user);
  return HRESULT_FROM_WIN32(s);
}

HRESULT unregisterServer(ServerKind kind) {
  HKEY user = nullptr;
  const auto roots = classRoots(user);
  const ServerKind other = kind == ServerKind::Local ? ServerKind::InProcess : ServerKind::Local;
  for (HKEY root : roots) {
    RegDeleteTreeW(root, (kClassKey + L"\\" + serverKey(kind)).c_str());
    // With LocalServer32 removed and InprocServer32 still there, the class and its ProgID stay for
    // the remaining server.
    if (hasKey(root, kClassKey + L"\\" + serverKey(other))) continue;
    RegDeleteTreeW(root, kClassKey.c_str());
    RegDeleteTreeW(root, kProgId);
  }
  if (user) RegCloseKey(user);
  return S_OK;
}

}  // namespace jedsim::com
