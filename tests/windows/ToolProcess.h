#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ui/Controls.h"

namespace e2e {

// The ids of the running processes whose program file is `exeName`
// ("jedsim.exe"), matched as the platform matches names: without case.
std::vector<DWORD> processesNamed(const wchar_t* exeName);

// zimbrel.exe as the user starts it, and what a user sees of it: its window,
// its controls, the message boxes it shows. Input goes in through the X
// server (RealInput.h); nothing here sends the program a message in a
// user's place, except where a test says so.
class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // `errors`, when given (inheritable), becomes the program's standard
  // error stream, where Wine writes its debug lines.
  ::testing::AssertionResult start(HANDLE errors = nullptr);
  // Waits for its window to be shown, made active by the platform.
  ::testing::AssertionResult waitForWindow(DWORD timeoutMs = 60000);
  // Waits for the process to end and gives its exit code.
  ::testing::AssertionResult waitForExit(DWORD& exitCode);
  ::testing::AssertionResult waitForExit(DWORD& exitCode, DWORD timeoutMs);
  bool running() const;
  DWORD processId() const { return process_.dwProcessId; }
  // The program's visible top-level windows.
  std::vector<HWND> topWindows() const;

  HWND window() const { return window_; }
  HWND control(ui::Control c) const;
  // A control's caption or text as shown.
  std::string text(ui::Control c) const;
  bool shown(ui::Control c) const;
  // The window of the program that has the keyboard focus.
  HWND focus() const;
  // Waits until the control shows `text`.
  ::testing::AssertionResult waitForText(ui::Control c, const std::string& text,
                                         DWORD timeoutMs = 120000) const;

  // The message box the program shows now or next (the platform's dialog
  // class, titled with the application title), waited for.
  HWND waitForBox(DWORD timeoutMs = 60000) const;
  // Every box of the program now up.
  int boxesUp() const;

  // Real input: a left click on a control; typing a control's whole text
  // anew (a click into it, the old text selected from the keyboard, then
  // the new typed over it).
  ::testing::AssertionResult click(ui::Control c) const;
  // Alt+F4 on the window, as a user closes it: a click on a bare spot of it
  // first, so that the keyboard's input goes to it.
  ::testing::AssertionResult closeWithKeys() const;
  // A click on the close box of `topLevel` (the window by default), the
  // frame as the platform draws it. Where the program answers, it is asked
  // first whether the point is its close box.
  ::testing::AssertionResult clickCloseBox(HWND topLevel = nullptr) const;
  ::testing::AssertionResult typeInto(ui::Control edit, const std::string& text) const;

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// Writes the sample level to `level` and registers the stand-in for this
// user as "JED.App" with it, as the editor's installation registers itself.
::testing::AssertionResult registerStandIn(const std::string& level);

// Closes a box as a user does, with a key pressed now, and sees it go.
::testing::AssertionResult closeBoxWithKey(HWND box, const char* key);

// Whether a report box's text is the platform's (Wine's) for a call that found
// the editor gone: the call in flight when it went, or the next one.
inline bool isEditorGoneReport(const std::wstring& text) {
  return text == L"RPC call failed." || text == L"RPC server unavailable." ||
         text == L"RPC call failed and didn't execute.";
}

}  // namespace e2e
