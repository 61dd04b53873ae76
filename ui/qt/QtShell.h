#pragma once

#include <string>

#include "ui/Shell.h"

namespace ui {

// Opens addresses through the desktop's default handler.
class DesktopShell : public Shell {
 public:
  bool openAddress(const std::string& address) override;
};

}  // namespace ui
