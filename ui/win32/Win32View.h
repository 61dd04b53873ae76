#pragma once

#include <objidl.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ui/Controls.h"
#include "ui/View.h"

namespace ui::win32 {

class Image;
class StringGrid;
class WaitNudge;
class TypeButton;

// The window made of the platform's own controls: static labels, push
// buttons, a check box, single-line edits, a progress bar, tooltips, hidden
// list boxes, and of our own drawing the string grids, the picture toggle
// buttons and the logo. It turns the platform's messages into the core's raw
// events and carries out what the core asks.
class Win32View : public View {
 public:
  // Makes the window, not yet shown, in the state of the control table.
  Win32View();
  Win32View(const Win32View&) = delete;
  Win32View& operator=(const Win32View&) = delete;
  ~Win32View() override;

  HWND window() const { return window_; }
  HWND handle(Control c) const { return controls_[index(c)]; }
  // The control an HWND is, if it is one of ours.
  std::optional<Control> controlOf(HWND h) const;
  HFONT font() const { return font_; }
  // The dots per inch the window is laid out at now.
  int dpi() const { return dpi_; }
  HWND tooltips() const { return tooltips_; }

  // Shows the window normally and gives the first control of the tab chain
  // the focus.
  void show();
  // Runs the message loop until the quit request; returns its exit code.
  int run();
  // How many mouse-button and key messages the window and its controls have
  // taken so far: tests wait on it for real input to have arrived.
  unsigned long inputMessages() const { return inputMessages_; }
  // A control's background colour as set by the core; none while it has the
  // platform's own.
  std::optional<Rgb> background(Control c) const { return backgrounds_[index(c)]; }
  // The delay of a show still to come (showAfterDelay()).
  std::optional<std::chrono::milliseconds> delayedShow() const { return delayedShow_; }

  // View
  void setEvents(ViewEvents* events) override { events_ = events; }
  std::string text(Control c) const override;
  void setText(Control c, std::string_view text) override;
  void setVisible(Control c, bool visible) override;
  bool checked(Control c) const override;
  void focusWithTextSelected(Control edit) override;
  int gridRowCount(Control grid) const override;
  void setGridRowCount(Control grid, int rows) override;
  void setGridCell(Control grid, int column, int row, std::string_view text) override;
  void clearList(Control list) override;
  void addListItem(Control list, std::string_view text) override;
  int listItemCount(Control list) const override;
  std::string listItem(Control list, int row) const override;
  int progressMaximum(Control bar) const override;
  void setProgressMaximum(Control bar, int maximum) override;
  int progressPosition(Control bar) const override;
  void setProgressPosition(Control bar, int position) override;
  void setBackground(Control c, Rgb colour) override;
  void paintNow(Control c) override;
  std::string decimalSeparator() const override;
  void endProgram() override;
  void processPending() override;
  void showAfterDelay(std::chrono::milliseconds delay) override;
  void cancelDelayedShow() override;
  // Takes a request to close among the messages queued while a handler
  // runs (see takeQueuedClose()) and reports it; the rest of the user's
  // input stays queued.
  void takeCloseRequest();
  // COM's wait for a call's answer has lasted `waited`: told to the core.
  void tellCallWaiting(std::chrono::milliseconds waited);
  // The filter COM asks while a call to another process waits; none on a
  // thread without COM.
  IMessageFilter* messageFilter() const;

  // The grid and toggle-button objects behind their HWNDs.
  const StringGrid& grid(Control c) const;
  const TypeButton& typeButton(Control c) const;

 private:
  class CloseWatch;
  static std::size_t index(Control c) { return static_cast<std::size_t>(c); }
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK controlProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT onWindowMessage(UINT message, WPARAM w, LPARAM l);
  // A control's message before the control sees it; true: swallowed.
  bool onControlMessage(Control c, HWND h, UINT message, WPARAM w, LPARAM l);

  void createControls();
  void createControl(const ControlSpec& spec);
  void createTooltips();
  // Lays the window's controls out again at another scale: places, font,
  // pictures, grids and lists.
  void layOut(int dpi);
  // Mouse input on `from` (a control or the window), coordinates in its
  // client area; true when the message is swallowed.
  bool onMouse(HWND from, UINT message, LPARAM l);
  // The topmost shown control at a point of the window's client area.
  std::optional<Control> controlAt(POINT client) const;
  void moveFocus(Control from, bool backwards);
  void holdOnly(Control typeButton);

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  HBRUSH background_ = nullptr;
  HWND tooltips_ = nullptr;
  std::array<HWND, kControlCount> controls_{};
  std::unique_ptr<StringGrid> grids_[3];
  std::unique_ptr<TypeButton> typeButtons_[3];
  std::unique_ptr<Image> logo_;
  std::array<std::optional<Rgb>, kControlCount> backgrounds_{};
  unsigned long inputMessages_ = 0;
  ViewEvents* events_ = nullptr;
  // The control that had the focus last, given back when the window is
  // activated again (after a message box, for one).
  HWND lastFocus_ = nullptr;
  // A push button's Space or Enter that the core refused, swallowed up to
  // its release.
  WPARAM swallowedKey_ = 0;
  std::optional<std::chrono::milliseconds> delayedShow_;
  std::thread showThread_;
  HANDLE showCancel_ = nullptr;
  std::unique_ptr<CloseWatch> closeWatch_;
  std::unique_ptr<WaitNudge> nudge_;
  IMessageFilter* previousFilter_ = nullptr;
  bool filterRegistered_ = false;
};

}  // namespace ui::win32
