#pragma once

#include <windows.h>

#include <string>

#include "ui/Dialogs.h"
#include "ui/Shell.h"

namespace ui::win32 {

// The platform's own message boxes, titled with the application title: a
// message without icon and the default error report with the stop icon, both
// with one OK that answers Enter and Esc, modal to the window once it exists.
// The text is shortened to fit the screen (boxText()); input queued before a
// box appears is dropped, so only input made after it closes it.
class Win32Dialogs : public Dialogs {
 public:
  // The window the boxes belong to; none before it exists (the box is then
  // modal to the whole program).
  void setOwner(HWND owner) { owner_ = owner; }

  void showMessage(const std::string& text) override;
  void showErrorReport(const std::string& text) override;

  // The flags of each kind of box, as passed to MessageBox.
  static UINT messageFlags(HWND owner);
  static UINT errorReportFlags(HWND owner);

 private:
  HWND owner_ = nullptr;
};

// The shell's ShellExecuteA, or a stand-in for it in tests.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

// Opens an address with the shell's default verb in a normally shown window.
class Win32Shell : public Shell {
 public:
  explicit Win32Shell(ShellExecuteFunction execute = nullptr);
  void setOwner(HWND owner) { owner_ = owner; }
  bool openAddress(const std::string& address) override;

 private:
  ShellExecuteFunction execute_;
  HWND owner_ = nullptr;
};

}  // namespace ui::win32
