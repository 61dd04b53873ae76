#pragma once

#include <windows.h>

namespace ui::win32 {

// Whether a request to close `window` is among the messages queued for its
// thread while a handler keeps the window's loop from running: a press on
// the close box (as the window's own non-client press, or, while a control
// holds the mouse, as that control's press), Alt+F4 (a system key press of
// F4), the platform's close command or a close message posted by another
// program (the task list, `taskkill`). Each is found behind whatever input
// came before it: a click or a key held back does not hide it. The close is
// taken off the queue; the user's other input stays queued, in its order,
// for the loop to deliver once the handler has returned. While a box of the
// window's own is up (the window disabled) nothing is taken.
bool takeQueuedClose(HWND window);

}  // namespace ui::win32
