#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/Controls.h"

// The window as the behaviour sees it. TForm1 holds the window's behaviour
// once, for every toolkit; a view is one toolkit's window: it builds the
// controls of the control table (Controls.h) and the pictures of Pixels.h,
// does what the core asks through View, and feeds the user's raw input back
// through ViewEvents. A view decides nothing: which handler runs, in what
// order, and what it changes is the core's.
//
// What a view writes (the Qt one is ui/qt/QtView.cpp):
// 1. The window from kWindow: place, client size, caption, background, the
//    font (or the nearest bold sans face of that pixel height), and
//    applicationIcon() as its icon.
// 2. Every row of kControls, in table order (later rows on top where they
//    overlap), at its place and size, with its start text, alignment, ink,
//    visibility and check state. A control with `hints` on shows its hint,
//    or the window's when it has none (LineButton shows "Linear"); no other
//    control shows one. The tab chain is tabOrder(); the progress bar keeps
//    its place in it, the toggle buttons take no focus.
// 3. The toggle buttons are one group (kTypeButtons) of picture buttons,
//    each drawing typeButtonPicture(picture, state) for up, disabled, being
//    pressed and held down; a left click holds the clicked one and releases
//    the others, after mouseReleased has returned. BrumoLinkPic shows
//    makerLogo() with a hand cursor. Grids: kGridColumns columns of
//    kGridColumnWidth, rows of kGridRowHeight, no fixed rows or columns, a
//    vertical scroll bar only, cells not editable. Push buttons answer Space,
//    and Enter where keyActivates says so; none is the default button.
// 4. Every View call below, and the input in ViewEvents, with the control
//    under the pointer found as the topmost shown control; a control's own
//    parts (a grid's cells or scroll bar) count as the control.
// 5. For its tests, a ViewHarness (ui/tests/behaviour/ViewHarness.h) over
//    the real window, instantiating the behaviour suite with it.
//
// Conventions for both interfaces:
// - Controls are named by `Control`; a call names a control of the kind the
//   call is for (the core never asks a label for grid rows). Texts are UTF-8.
// - Every call is synchronous and made on the thread that runs the window.
// - Nothing is painted by a view behind the core's back while a run is under
//   way: the core blocks the event loop for the whole run and asks for every
//   change it wants seen with paintNow(). The one exception is
//   processPending(), where the window repaints itself as it stands.
// - A view reports its input straight to the ViewEvents it was given; which
//   of it runs when (one handler at a time) is the core's: the core puts its
//   gate (ui/EventGate.h) between the view and its handlers.
namespace ui {

enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };

// The keys that activate a focused push button on the platform.
enum class ActivationKey : std::uint8_t { Space, Enter };

// The user's input, as raw as the toolkit gives it. TForm1 implements it.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;

  // A mouse button went down in the window's client area. `under` is the
  // topmost shown control under the pointer, none over the bare window.
  // Reported for every button, before the control itself reacts.
  virtual void mousePressed(MouseButton button, std::optional<Control> under) = 0;

  // A mouse button came up, with `under` as for a press: the control under
  // the pointer now, which for a left button dragged off a control is not
  // the one the press began on (the core remembers that one). Reported
  // for every button, before the control that took the press or the one
  // under the pointer reacts: a toggle button must not change its held state,
  // nor a push button report its click, until this call has returned.
  virtual void mouseReleased(MouseButton button, std::optional<Control> under) = 0;

  // A push button was clicked as the platform defines a click: a left press
  // and release on it, or Space or Enter while it has the focus (when
  // keyActivates allowed it). Reported after mouseReleased, for every push
  // button; the core decides which of them have a click handler.
  virtual void clicked(Control button) = 0;

  // The left button was double-clicked on a control (reported for any
  // control; only the logo has a handler).
  virtual void doubleClicked(Control control) = 0;

  // Asked before the view lets a focused push button act on Space or Enter.
  // False: the key does nothing on that button, neither the click nor the
  // pressed look, and the view swallows both its press and its release.
  // Also tells a view which buttons take Enter at all (the platform's
  // "answers Enter while focused"). Never changes for a given button and key.
  virtual bool keyActivates(Control button, ActivationKey key) const = 0;

  // The user's regional settings changed; the core reads decimalSeparator()
  // again.
  virtual void localeChanged() = 0;

  // The window was asked to close: its close box, the platform's close key
  // (Alt+F4) or its close message, whatever input was queued before it. The
  // view closes nothing itself; the core ends the program: a run stops at
  // its next item, a call that hangs ends the process at once.
  virtual void closeRequested() = 0;

  // The platform's own wait for the editor's answer to a call runs the
  // view's code (COM's wait loop and its message filter): the call has
  // waited `waited` so far. Told at least every 100 ms while it waits.
  virtual void editorCallWaiting(std::chrono::milliseconds waited) { static_cast<void>(waited); }

  // A view's own reaction to input it has just reported (a toggle button
  // held after its release, the focus moved by Tab): run once what was
  // reported before it has been handled, so it keeps its place among input
  // held back while a handler runs. Runs it at once unless the core holds
  // input back.
  virtual void afterHandlers(std::function<void()> reaction) { reaction(); }
};

// What the core asks of a view. A view starts in the state the control table
// gives (texts, hints, visibility, check states, grid rows, an empty list,
// progress range 0 to kProgressStartMaximum at position 0), before any core
// is attached.
class View {
 public:
  virtual ~View() = default;

  // Where the user's input goes from now on; nullptr: nowhere. TForm1 sets
  // itself in its constructor and clears it in its destructor.
  virtual void setEvents(ViewEvents* events) = 0;

  // Caption of a label or push button, text of an edit.
  virtual std::string text(Control c) const = 0;
  // Sets it; an edit's text is replaced whole.
  virtual void setText(Control c, std::string_view text) = 0;
  // Shows or hides a control. A hidden edit keeps its text.
  virtual void setVisible(Control c, bool visible) = 0;
  // A check box: checked. A toggle button: held down.
  virtual bool checked(Control c) const = 0;
  // Gives an edit the input focus with all its text selected.
  virtual void focusWithTextSelected(Control edit) = 0;

  // A display-only string grid of kGridColumns columns. Rows are only
  // ever added; a cell outside the rows is not asked for.
  virtual int gridRowCount(Control grid) const = 0;
  virtual void setGridRowCount(Control grid, int rows) = 0;
  virtual void setGridCell(Control grid, int column, int row, std::string_view text) = 0;

  // A hidden list box: it only stores its items, in order.
  virtual void clearList(Control list) = 0;
  virtual void addListItem(Control list, std::string_view text) = 0;
  virtual int listItemCount(Control list) const = 0;
  // "" for a row outside the list.
  virtual std::string listItem(Control list, int row) const = 0;

  // The progress bar; its minimum stays 0. The core sets the maximum while
  // the position is 0 and keeps the position within 0 and the maximum.
  virtual int progressMaximum(Control bar) const = 0;
  virtual void setProgressMaximum(Control bar, int maximum) = 0;
  virtual int progressPosition(Control bar) const = 0;
  virtual void setProgressPosition(Control bar, int position) = 0;

  // A control's background colour (the progress bar's ground).
  virtual void setBackground(Control c, Rgb colour) = 0;

  // Paints the control now, as it stands, without running the event loop:
  // a shown control is painted, a hidden one has the window painted over the
  // place it covered. The core calls it after each change that a user must
  // see during a run (the caption of RepButton, every step of the progress
  // bar, the bar's hiding).
  virtual void paintNow(Control c) = 0;

  // The user's decimal separator (UTF-8) as the platform reports it now;
  // "" when the locale gives none.
  virtual std::string decimalSeparator() const = 0;

  // Posts the platform's quit request and returns at once; the event loop
  // ends when it takes the request, and the program then exits with code 0.
  // No close event of the window is run.
  virtual void endProgram() = 0;

  // Called by the core from inside a handler that waits on the editor (or
  // works through a long loop of calls): takes what the platform has pending
  // for the window now, without waiting for more. Input among it is reported
  // as usual (the core's gate holds it back); a close request reaches
  // closeRequested(); the window repaints as it stands. The user's mouse and
  // key input may instead be left queued for the platform's loop.
  virtual void processPending() = 0;

  // Start-up may wait on the editor before the window is first shown. Shows
  // the window as it stands (and so its close box) once `delay` has passed,
  // if the program has not shown it by then; the platform's loop or
  // processPending() carries it out. cancelDelayedShow() takes it back.
  virtual void showAfterDelay(std::chrono::milliseconds delay) = 0;
  virtual void cancelDelayedShow() = 0;
};

}  // namespace ui
