#include "ui/win32/WaitNudge.h"

namespace ui::win32 {

WaitNudge::WaitNudge(HWND window)
    : window_(window), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (stop_) thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
}

DWORD WINAPI WaitNudge::run(void* self) {
  const auto* nudge = static_cast<const WaitNudge*>(self);
  // Notify, not send: the window's thread may be blocked, and this one
  // must still stop when asked.
  while (WaitForSingleObject(nudge->stop_, kPeriodMs) == WAIT_TIMEOUT)
    SendNotifyMessageW(nudge->window_, kMessage, 0, 0);
  return 0;
}

WaitNudge::~WaitNudge() {
  if (thread_) {
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (stop_) CloseHandle(stop_);
}

}  // namespace ui::win32
