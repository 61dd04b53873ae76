#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Real mouse and keyboard input for tests under Wine: the X server's own
// input, made by xdotool, which Wine then turns into the platform's messages
// like any user's. Nothing here sleeps for a fixed time: each step waits for
// what it must see, with a timeout that only a broken program reaches.
namespace wintest {

inline constexpr DWORD kPatience = 20000;  // ms

// Runs xdotool with `arguments` (a Unix program, started through Wine) and
// waits for it to end. False when it could not be started or did not end.
bool xdotool(const std::string& arguments);
// The same while the thread takes none of its messages, as a thread busy in
// a handler: the input stays queued for whoever looks next.
bool xdotoolWhileBusy(const std::string& arguments);

// Releases the mouse buttons, and the Space key, that this thread's input
// state still shows held: a test that stops between a press and its
// release must not leave it to the next one, whose press the X server would
// then not make.
void letGoOfHeldInput();

// "click --repeat 2" for xdotool, with the double-click time made long while
// it lives: a loaded machine can hold the second press back past the usual
// time, and two single clicks are no double click. Set for this session
// only, with no change broadcast to the windows. It also counts the double
// clicks this thread takes from its queue meanwhile: on a loaded machine
// Wine can still read the two presses as single clicks (it sets its clock
// for the X server's events again between them, and the second press then
// seems to come first), and a test clicks again then, as a user would.
class PatientDoubleClicks {
 public:
  PatientDoubleClicks();
  ~PatientDoubleClicks();
  PatientDoubleClicks(const PatientDoubleClicks&) = delete;
  PatientDoubleClicks& operator=(const PatientDoubleClicks&) = delete;

  int doublesTaken() const;

  // How often a test double-clicks before it takes the platform's word that
  // no double click comes.
  static constexpr int kTries = 3;

 private:
  UINT usual_;
  HHOOK hook_;
  int takenBefore_;
};

// Runs this thread's messages until `done` holds; false at the timeout. A
// quit request is taken from the queue and noted, not run.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kPatience);
// Moves the pointer to `to` (with a button held, say) and runs this thread's
// messages until `seen` holds; under load Wine may drop a motion, so the
// pointer moves on a pixel at a time, as a hand would, at most five tries
// of 2 s. False when it never holds.
bool moveUntil(POINT to, const std::function<bool()>& seen);
// Whether pumpUntil has taken a quit request since the last call.
bool quitPosted();

// A point of a window in screen coordinates: its centre by default.
POINT screenPoint(HWND window, int dx = -1, int dy = -1);

// Gives a top-level window of this process the X server's keyboard focus,
// as a window manager does for the window being activated, and waits until
// it has it. The test display runs no window manager, and the focus request
// Wine makes itself carries its own guess of the server's time, which the
// server at times refuses: the keys then go to whatever lies under the
// pointer, usually nothing of ours.
bool giveKeyboardTo(HWND topLevel);

// A bare spot of zimbrel's window on the screen, between the grids and the
// type buttons, at the window's scale.
POINT bareSpot(HWND window);

// "mousemove X Y" for xdotool.
std::string moveTo(POINT at);

// Finds a top-level window of this process or another by class and title;
// waits for it up to the timeout (pumping this thread's messages meanwhile).
HWND waitForWindow(const wchar_t* className, const wchar_t* title, DWORD timeoutMs = kPatience);

// The text of a message box (its static text control).
std::wstring messageBoxText(HWND box);

}  // namespace wintest
