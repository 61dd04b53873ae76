#pragma once

// Names the tool shows about itself, kept in one place.
namespace ui {

// The title of every message box and of the error report.
inline constexpr const char* kApplicationTitle = "Zimbrel";

// The main window's caption.
inline constexpr const char* kWindowCaption = "Zimbrel (version 2)";

// The maker's web address: the logo's hint and what its double click opens.
inline constexpr const char* kMakerAddress = "https://brumo.example/zimbrel";

}  // namespace ui
