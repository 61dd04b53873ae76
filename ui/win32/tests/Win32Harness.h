#pragma once

#include <windows.h>

#include <string>

#include "behaviour/ViewHarness.h"
#include "ui/win32/Win32View.h"

namespace wintest {

// The Win32 view driven as a user drives it: the mouse and the keyboard of
// the X server (xdotool), which Wine turns into the platform's input
// messages, and the user's regional settings changed through the platform
// and announced as the system announces them. Each step waits until the
// window has taken the input it made.
class Win32Harness : public uitest::ViewHarness {
 public:
  Win32Harness();
  // Gives the user's decimal separator back, lets go of any button still
  // held, and drops a quit request left posted.
  ~Win32Harness() override;

  ui::View& view() override { return view_; }
  ui::win32::Win32View& win32() { return view_; }
  ::testing::AssertionResult show() override;
  bool shown(ui::Control c) const override;
  std::optional<ui::Control> focused() const override;
  bool wholeTextSelected(ui::Control edit) const override;
  std::string cell(ui::Control grid, int column, int row) const override;
  bool looksPressed(ui::Control button) const override;
  std::optional<ui::Rgb> background(ui::Control c) const override;
  std::vector<ui::Control> tabChain() const override;
  void press(ui::MouseButton button, std::optional<ui::Control> over) override;
  void release(ui::MouseButton button, std::optional<ui::Control> over) override;
  void doubleClick(ui::Control over) override;
  void type(ui::Control edit, const std::string& text) override;
  void key(ui::Control focusOn, ui::ActivationKey key) override;
  void changeLocale(const std::string& separator) override;
  bool quitRequested() override;
  void requestClose() override;
  void requestCloseLater() override;
  std::optional<std::chrono::milliseconds> delayedShow() const override {
    return view_.delayedShow();
  }

  // A control's centre on the screen, or the window's empty spot.
  POINT pointOf(std::optional<ui::Control> over) const;

 private:
  // Runs xdotool, then the window's messages until it has taken `messages`
  // more input messages.
  void input(const std::string& arguments, unsigned long messages);

  ui::win32::Win32View view_;
  std::wstring separatorBefore_;
  bool separatorChanged_ = false;
  // The control a left press went down on, until its release.
  std::optional<ui::Control> leftPressedOn_;
};

}  // namespace wintest
