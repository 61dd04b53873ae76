#pragma once

#include <functional>
#include <string>

namespace ui {

// The two kinds of box the tool shows. The window calls these through an
// object it is given, so tests can replace them and no modal box blocks a
// headless run.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal message box titled with the application title, no icon, one OK
  // that answers Enter and Esc, centred on the screen, text wrapped at half
  // the screen width.
  virtual void showMessage(const std::string& text) = 0;
  // The default error report: title, stop icon, OK, the error text.
  virtual void showErrorReport(const std::string& text) = 0;
};

}  // namespace ui
