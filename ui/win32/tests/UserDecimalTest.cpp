#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "ui/win32/UserDecimal.h"

namespace {

// A key of this process's own, laid out as the user's international
// settings: the prefix's real value stays as it is for every other program.
class ScratchKey {
 public:
  ScratchKey() {
    path_ = L"Software\\Zimbrel tests\\decimal " + std::to_wstring(GetCurrentProcessId());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~ScratchKey() {
    if (key_) RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }
  HKEY key() const { return key_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

TEST(UserDecimal, TheValueIsReadAsItStandsNowAndOnlyAStringCounts) {
  ScratchKey scratch;
  ASSERT_NE(scratch.key(), nullptr);
  EXPECT_EQ(ui::win32::decimalValueIn(scratch.key()), std::nullopt) << "no value yet";
  struct Case {
    const wchar_t* stored;
    std::optional<std::wstring> read;
  };
  // Each write is seen by the next read: nothing is kept between them.
  for (const Case& c : {Case{L",", L","}, Case{L".", L"."}, Case{L"\x066B", L"\x066B"},
                        Case{L"", std::nullopt}, Case{L"::", L"::"}}) {
    const std::wstring stored = c.stored;
    ASSERT_EQ(RegSetValueExW(scratch.key(), L"sDecimal", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(stored.c_str()),
                             static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(ui::win32::decimalValueIn(scratch.key()), c.read);
  }
  const DWORD number = 44;
  ASSERT_EQ(RegSetValueExW(scratch.key(), L"sDecimal", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(ui::win32::decimalValueIn(scratch.key()), std::nullopt) << "not a string";
}

}  // namespace
