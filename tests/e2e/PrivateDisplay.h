#pragma once

#include <QProcess>
#include <string>
#include <utility>

struct _XDisplay;

namespace e2e {

// An X display of our own (a private Xvfb), without a window manager,
// ended with this object; a test acts on it as a window manager would.
// Windows are X window ids.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool up() const { return display_ != nullptr; }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // A mapped top-level window of that title; 0 when there is none.
  unsigned long find(const std::string& title) const;
  // A point of the window's client area on the screen.
  std::pair<int, int> onScreen(unsigned long window, int x, int y) const;
  // What a window manager sends when the user closes the window: the
  // WM_DELETE_WINDOW request of its WM_PROTOCOLS.
  void requestClose(unsigned long window) const;

 private:
  QProcess xvfb_;
  std::string name_;
  _XDisplay* display_ = nullptr;
};

}  // namespace e2e
