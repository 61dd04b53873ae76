#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RealInput.h"
#include "ui/Controls.h"
#include "ui/EventGate.h"
#include "ui/View.h"
#include "ui/win32/DisplayScale.h"
#include "ui/win32/Win32View.h"

namespace wintest {

inline std::string nameOf(std::optional<ui::Control> c) {
  return c ? ui::spec(*c).name : "-";
}

inline const char* nameOf(ui::MouseButton b) {
  switch (b) {
    case ui::MouseButton::Left:
      return "L";
    case ui::MouseButton::Right:
      return "R";
    case ui::MouseButton::Middle:
      return "M";
    case ui::MouseButton::Other:
      break;
  }
  return "?";
}

// Takes the view's raw events in place of the core and writes them down,
// one line each: "press L GridButton", "release R -", "click RepButton",
// "double BrumoLinkPic", "locale". RepButton answers neither Space nor Enter;
// every other push button answers both.
class RecordingEvents : public ui::ViewEvents {
 public:
  void mousePressed(ui::MouseButton b, std::optional<ui::Control> under) override {
    note(std::string("press ") + nameOf(b) + " " + nameOf(under));
  }
  void mouseReleased(ui::MouseButton b, std::optional<ui::Control> under) override {
    note(std::string("release ") + nameOf(b) + " " + nameOf(under));
  }
  void clicked(ui::Control button) override { note("click " + nameOf(button)); }
  void doubleClicked(ui::Control c) override { note("double " + nameOf(c)); }
  bool keyActivates(ui::Control button, ui::ActivationKey) const override {
    return button != ui::Control::RepButton;
  }
  void localeChanged() override { note("locale"); }
  void closeRequested() override { note("close"); }

  std::vector<std::string> log;
  // Runs inside each event, after it is written down.
  std::function<void(const std::string&)> during;

  bool has(const std::string& line) const {
    for (const std::string& l : log) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  void note(const std::string& line) {
    log.push_back(line);
    if (during) during(line);
  }
};

// A shown Win32 view with the recording events behind the core's gate, as
// the window's behaviour has it, the focus on its first tab stop, every
// pending paint done; what a test left held is let go at the end.
struct ShownView {
  ui::win32::Win32View view;
  RecordingEvents events;
  // How often the gate ended the process at once.
  int endNowCalls = 0;
  ui::EventGate gate{events, [this] {
                       ++endNowCalls;
                       events.log.push_back("end now");
                     }};

  ShownView() {
    view.setEvents(&gate);
    view.show();
    SetForegroundWindow(view.window());
    pumpUntil([&] { return GetForegroundWindow() == view.window(); });
    EXPECT_TRUE(giveKeyboardTo(view.window()));
    settle();
  }
  ~ShownView() {
    view.setEvents(nullptr);
    letGoOfHeldInput();
  }

  HWND operator[](ui::Control c) const { return view.handle(c); }
  // Runs the messages there are now, so that every paint is done.
  void settle() {
    pumpUntil([] { return true; }, 0);
    RedrawWindow(view.window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  // Real input through the X server, then the view's messages until `seen`.
  bool input(const std::string& xdotoolArguments, const std::string& seen) {
    const std::size_t before = events.log.size();
    if (!xdotool(xdotoolArguments)) return false;
    return pumpUntil([&] {
      for (std::size_t i = before; i < events.log.size(); ++i) {
        if (events.log[i] == seen) return true;
      }
      return false;
    });
  }
};

// The colours of a rectangle of the window's client area as painted.
inline std::set<COLORREF> coloursIn(HWND window, RECT area) {
  std::set<COLORREF> found;
  HDC dc = GetDC(window);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) found.insert(GetPixel(dc, x, y));
  }
  ReleaseDC(window, dc);
  return found;
}

// A control's place in the client area as the window lays it out at `dpi`.
inline RECT placeOf(ui::Control c, int dpi) {
  const ui::ControlSpec& s = ui::spec(c);
  return ui::win32::scaledRect(s.left, s.top, s.width, s.height, dpi);
}

// The dots per inch the prefix's display is set to (the user's desktop
// setting, which Wine reads), 96 where none is set.
inline int displayDpi() {
  DWORD dpi = 0;
  DWORD size = sizeof dpi;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD,
                   nullptr, &dpi, &size) != ERROR_SUCCESS ||
      dpi == 0)
    return 96;
  return static_cast<int>(dpi);
}

}  // namespace wintest
