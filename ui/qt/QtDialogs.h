#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "ui/Dialogs.h"

class QScreen;

namespace ui {

// The boxes on screen: modal, titled with the application title, centred on
// the screen, the text wrapped at half the screen's width and shortened to
// fit the screen (boxText()), one OK that answers Enter and Esc. Input that
// was queued before a box appears is dropped, so only input made after it
// closes it.
class QtDialogs : public Dialogs {
 public:
  enum class Kind { Message, ErrorReport };

  void showMessage(const std::string& text) override;
  void showErrorReport(const std::string& text) override;

  // The box as it would be shown, not yet shown (tests look at it without
  // running it modally). A message has no icon, the error report the stop icon.
  static std::unique_ptr<QDialog> build(const std::string& text, Kind kind,
                                        QScreen* screen = nullptr);
};

}  // namespace ui
