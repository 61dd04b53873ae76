#include "ui/win32/WaitNudge.h"

namespace ui::win32 {

WaitNudge::WaitNudge(HWND window) : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!stop_) return;
  const HANDLE stop = stop_;
  thread_ = std::thread([stop, window] {
    // Notify, not send: the window's thread may be blocked, and this one
    // must still stop when asked.
    while (WaitForSingleObject(stop, kPeriodMs) == WAIT_TIMEOUT)
      SendNotifyMessageW(window, kMessage, 0, 0);
  });
}

WaitNudge::~WaitNudge() {
  if (!stop_) return;
  SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  CloseHandle(stop_);
}

}  // namespace ui::win32
