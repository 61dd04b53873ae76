#pragma once

#include <windows.h>

namespace ui::win32 {

// Whether a request to close `window` is among the messages queued for its
// thread while a handler keeps the window's loop from running: a press on
// the close box (as the window's own non-client press, or, while a control
// holds the mouse, as that control's press), Alt+F4 (a system key press of
// F4), the platform's close command or a close message posted by another
// program (the task list, `taskkill`). Every queued message is looked at,
// not only the first press: a click or a key held back before the close
// does not hide it.
//
// The close and what stood before it are taken off the queue (the program
// is ending: they would be dropped anyway). Without a close, the user's
// input goes back to the queue in its order, for the loop to deliver once
// the handler has returned; presses on the frame and system keys are
// dropped, since the window cannot be moved nor its menu used meanwhile.
bool takeQueuedClose(HWND window);

}  // namespace ui::win32
