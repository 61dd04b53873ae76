#include "ui/win32/QueuedClose.h"

#include <windowsx.h>

#include <vector>

namespace ui::win32 {
namespace {

bool isCloseCommand(const MSG& m) {
  return m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE;
}

// Where on the screen a client-area mouse message was made: its position is
// in the client coordinates of the window it is for.
POINT screenPointOf(const MSG& m) {
  POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
  if (m.message != WM_MOUSEWHEEL && m.message != WM_MOUSEHWHEEL) ClientToScreen(m.hwnd, &at);
  return at;
}

// While a control holds the mouse (the button whose release started the
// handler), every press and release in the window comes to that control:
// a press on the close box among them, behind any click made before it.
// They are all taken off and looked at; without a close, each goes back to
// the queue, in order, for the control it was made on, as it would have
// gone had the control not held the mouse. Presses off the client area
// (the frame) are dropped: the window cannot be moved meanwhile.
bool takeCloseFromTheHolder(HWND window) {
  const HWND holder = GetCapture();
  if (!holder || (holder != window && !IsChild(window, holder))) return false;
  std::vector<MSG> held;
  MSG m;
  while (PeekMessageW(&m, holder, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) held.push_back(m);
  for (const MSG& h : held) {
    const POINT at = screenPointOf(h);
    if (h.message == WM_LBUTTONDOWN &&
        SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)) == HTCLOSE)
      return true;
  }
  for (const MSG& h : held) {
    const POINT at = screenPointOf(h);
    POINT client = at;
    ScreenToClient(window, &client);
    RECT area;
    GetClientRect(window, &area);
    if (!PtInRect(&area, client)) continue;
    HWND target = ChildWindowFromPointEx(window, client, CWP_SKIPINVISIBLE);
    if (!target) target = window;
    LPARAM position = h.lParam;
    if (h.message != WM_MOUSEWHEEL && h.message != WM_MOUSEHWHEEL) {
      POINT local = at;
      ScreenToClient(target, &local);
      position = MAKELPARAM(local.x, local.y);
    }
    PostMessageW(target, h.message, h.wParam, position);
  }
  return false;
}

}  // namespace

bool takeQueuedClose(HWND window) {
  // A box of the window's own is up and has the window disabled: its loop
  // dispatches the window's messages itself, and the input queued is the
  // box's to take.
  if (!IsWindowEnabled(window)) return false;
  MSG m;
  // Posted to the window: another program's close, or the platform's close
  // command not yet turned into one.
  if (PeekMessageW(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) return true;
  if (PeekMessageW(&m, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE) && isCloseCommand(m)) {
    PeekMessageW(&m, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE);
    return true;
  }
  // Alt+F4 comes as a system key press of F4 (after one of Alt), the close
  // box as a press of the non-client left button on it; each is found
  // behind any other input. The window cannot be moved nor its system keys
  // used while a handler runs, so the other such presses are dropped with
  // them.
  bool close = false;
  while (PeekMessageW(&m, window, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE))
    close = close || m.wParam == VK_F4;
  while (PeekMessageW(&m, window, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE))
    close = close || m.wParam == HTCLOSE;
  return close || takeCloseFromTheHolder(window);
}

}  // namespace ui::win32
