#include "ui/win32/Win32Dialogs.h"

#include <shellapi.h>

#include "ui/Brand.h"
#include "ui/ErrorReport.h"
#include "ui/win32/Wide.h"

namespace ui::win32 {
namespace {

// Keys typed and clicks made while the editor hung were meant for no box:
// what the thread has queued of them is dropped before one is shown, so
// that only input made after it appeared closes it.
void dropQueuedInput() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
  }
}

void show(HWND owner, const std::string& text, UINT flags) {
  dropQueuedInput();
  MessageBoxW(owner, widen(breakLongWords(boxText(text))).c_str(), widen(kApplicationTitle).c_str(),
              flags);
}

}  // namespace

UINT Win32Dialogs::messageFlags(HWND owner) {
  return MB_OK | (owner ? MB_APPLMODAL : MB_TASKMODAL);
}

UINT Win32Dialogs::errorReportFlags(HWND owner) {
  return MB_OK | MB_ICONSTOP | (owner ? MB_APPLMODAL : MB_TASKMODAL);
}

void Win32Dialogs::showMessage(const std::string& text) {
  show(owner_, text, messageFlags(owner_));
}

void Win32Dialogs::showErrorReport(const std::string& text) {
  show(owner_, text, errorReportFlags(owner_));
}

Win32Shell::Win32Shell(ShellExecuteFunction execute)
    : execute_(execute ? execute : &ShellExecuteA) {}

bool Win32Shell::openAddress(const std::string& address) {
  // The default verb (none named), the address as the file, a normal window.
  const HINSTANCE answer =
      execute_(owner_, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values above 32 mean success.
  return reinterpret_cast<INT_PTR>(answer) > 32;
}

}  // namespace ui::win32
