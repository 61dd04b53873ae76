#pragma once

#include <windows.h>

#include <string>
#include <vector>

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
  std::string inputJournal() const override;

  // A control's centre on the screen, or the window's empty spot.
  POINT pointOf(std::optional<ui::Control> over) const;

 private:
  // Runs xdotool (`messages`: the input messages it makes), then the
  // window's messages until it has taken those of this and every earlier
  // step.
  void input(const std::string& arguments, unsigned long messages);

  // Notes a line of the journal: what was sent, or a message taken.
  void note(std::string line);
  static LRESULT CALLBACK noteTaken(int code, WPARAM removed, LPARAM message);
  static LRESULT CALLBACK noteClicked(int code, WPARAM sent, LPARAM message);

  ui::win32::Win32View view_;
  // The input sent and the mouse and key messages this thread took from
  // its queue, and the clicks its buttons reported, with the message time.
  std::vector<std::string> journal_;
  HHOOK takenHook_ = nullptr;
  HHOOK clickedHook_ = nullptr;
  std::wstring separatorBefore_;
  bool separatorChanged_ = false;
  // The input messages the window has to have taken once all that the
  // steps so far have sent has come.
  unsigned long sent_ = 0;
  // The control a left press went down on, until its release.
  std::optional<ui::Control> leftPressedOn_;
};

}  // namespace wintest
