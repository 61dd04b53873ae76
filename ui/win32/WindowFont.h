#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui::win32 {

// A face the window or the platform's frame asks for by name, and the files
// Wine ships it in.
struct PlatformFace {
  const wchar_t* name;
  std::vector<const wchar_t*> files;
};

// "MS Sans Serif" (the controls' face) and "Marlett" (the symbols the
// platform draws the caption buttons with).
const std::vector<PlatformFace>& platformFaces();

// Whether the system has a face of that exact name (not a substitute).
bool hasFace(const wchar_t* name);

// The folder Wine keeps its own fonts in, from the data folder it names in
// the environment; empty when not running under Wine.
std::wstring wineFontFolder();

// Windows always has the platform faces. A Wine prefix made afresh has none
// of them until someone copies them into its Fonts folder: Wine then hands
// out a fontconfig face in their place, with other widths and no symbols,
// and the frame's buttons read "0 1 r". Each face that is missing is added
// from Wine's own files for this process alone. Answers the faces added.
int addMissingFaces(const std::vector<PlatformFace>& faces, const std::wstring& folder);

// The window's font (kWindow's face, height and weight), with the platform
// faces made available first where missing.
HFONT createWindowFont();

}  // namespace ui::win32
