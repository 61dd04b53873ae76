#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace e2e {

// The user's decimal character changed as the regional settings page
// changes it, from this process, another program than the tool: the user's
// value under HKCU\Control Panel\International written, then the change
// announced to every top-level window. The value the prefix had is given
// back (or removed again) at the end, and that change announced as well.
class UserDecimalSetting {
 public:
  UserDecimalSetting();
  ~UserDecimalSetting();
  UserDecimalSetting(const UserDecimalSetting&) = delete;
  UserDecimalSetting& operator=(const UserDecimalSetting&) = delete;

  ::testing::AssertionResult set(const std::wstring& separator);

 private:
  std::optional<std::wstring> original_;
  bool changed_ = false;
};

}  // namespace e2e
