#include "ui/ErrorReport.h"

namespace ui {

std::string errorReportText(std::string_view description) {
  std::string text(description);
  // Compared as unsigned codes, so the last byte of a multi-byte character
  // counts as a character above ".".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace ui
