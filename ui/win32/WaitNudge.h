#pragma once

#include <windows.h>

namespace ui::win32 {

// Sends a window a message that does nothing, every kPeriodMs from a thread
// of its own, for as long as it lives. COM's wait during a call to another
// process calls its message filter only when a message arrives, and it
// takes sent messages: so the filter is asked again and again while a call
// hangs, and a close that the user asked for a moment earlier is acted on
// even when nothing else arrives. The thread is the platform's own: where
// none can be made the window goes without the nudge, and ending it can
// never throw.
class WaitNudge {
 public:
  static constexpr DWORD kPeriodMs = 100;
  // The message sent; the window answers it with 0.
  static constexpr UINT kMessage = WM_APP + 0x3A1;

  explicit WaitNudge(HWND window);
  ~WaitNudge();
  WaitNudge(const WaitNudge&) = delete;
  WaitNudge& operator=(const WaitNudge&) = delete;

 private:
  static DWORD WINAPI run(void* self);

  HWND window_;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace ui::win32
