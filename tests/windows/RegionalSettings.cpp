/*
 * Changes the current user's decimal separator in the registry and broadcasts the change. The
 * constructor reads the stored value before set() can overwrite it; the destructor writes that
 * value back and broadcasts again, and does neither if set() was never called.
 */
#include "RegionalSettings.h"

#include <windows.h>

namespace e2e {
namespace {

constexpr const wchar_t* kInternational = L"Control Panel\\International";

std::optional<std::wstring> storedDecimal() {
  wchar_t buffer[16] = {};
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, kInternational, L"sDecimal", RRF_RT_REG_SZ, nullptr, buffer,
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // The byte count includes the terminating null: "," comes back as 4 bytes, and 4 / 2 - 1 leaves
  // 1 character.
  return std::wstring(buffer, bytes / sizeof(wchar_t) - 1);
}

LSTATUS storeDecimal(const std::optional<std::wstring>& value) {
  if (!value) return RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternational, L"sDecimal");
  return RegSetKeyValueW(HKEY_CURRENT_USER, kInternational, L"sDecimal", REG_SZ, value->c_str(),
                         static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
}

// As the regional settings page tells every program; it returns once each
// top-level window has taken it (or been given up on as hung).
bool announceChange() {
  DWORD_PTR answer = 0;
  // The 30 seconds apply to each window in turn, not to the whole broadcast.
  return SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"),
                             SMTO_ABORTIFHUNG, 30000, &answer) != 0;
}

}  // namespace

UserDecimalSetting::UserDecimalSetting() : original_(storedDecimal()) {}

UserDecimalSetting::~UserDecimalSetting() {
  if (!changed_) return;
  storeDecimal(original_);
  announceChange();
}

::testing::AssertionResult UserDecimalSetting::set(const std::wstring& separator) {
  // Set before the write, so that the destructor restores the value even when the write or the
  // announcement fails.
  changed_ = true;
  if (const LSTATUS status = storeDecimal(separator); status != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "the value was not written: " << status;
  if (!announceChange()) return ::testing::AssertionFailure() << "the change was not announced";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
