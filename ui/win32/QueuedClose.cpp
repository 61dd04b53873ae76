#include "ui/win32/QueuedClose.h"

#include <vector>

namespace ui::win32 {
namespace {

bool isCloseCommand(const MSG& m) {
  return m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE;
}

bool isCloseInput(const MSG& m, HWND window) {
  if (m.message == WM_SYSKEYDOWN) return m.wParam == VK_F4;
  if (m.message == WM_NCLBUTTONDOWN) return m.hwnd == window && m.wParam == HTCLOSE;
  // While a control holds the mouse, a press on the close box comes as that
  // control's press: only where it was made counts.
  if (m.message == WM_LBUTTONDOWN)
    return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(m.pt.x, m.pt.y)) == HTCLOSE;
  return false;
}

// Taken off with the close, or dropped: the window's frame and system keys
// do nothing while a handler runs.
bool droppedWhileRunning(UINT m) {
  return m == WM_SYSKEYDOWN || m == WM_SYSKEYUP || m == WM_SYSCHAR ||
         (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

}  // namespace

bool takeQueuedClose(HWND window) {
  MSG m;
  // Posted to the window: another program's close, or the platform's close
  // command not yet turned into one.
  if (PeekMessageW(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) return true;
  if (PeekMessageW(&m, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE) && isCloseCommand(m)) {
    PeekMessageW(&m, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE);
    return true;
  }

  // The user's input, all of it and in its order: the first press may be
  // for a control that has not taken it yet, and what follows it is still
  // there. Input put back by an earlier look is a posted message now and
  // stays where it is, ahead of what came after it.
  std::vector<MSG> held;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT)) held.push_back(m);
  for (const MSG& h : held) {
    if (isCloseInput(h, window)) return true;
  }
  for (const MSG& h : held) {
    if (droppedWhileRunning(h.message)) continue;
    PostMessageW(h.hwnd, h.message, h.wParam, h.lParam);
  }
  return false;
}

}  // namespace ui::win32
