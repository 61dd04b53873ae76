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

// The face the window's font takes where kWindow's bitmap face has no size
// of the height asked for (see windowFontFace()).
inline constexpr const wchar_t* kOutlineFace = L"Tahoma";

// The window's font height at `dpi`, as the platform's LOGFONT height: in
// kWindow's face its pixels at 96 (8 point) scaled, as a character height
// (negative); in kOutlineFace the bitmap face's cell scaled (its 11 pixels
// and 2 of leading, the height of every label of the table), as a cell
// height (positive). Tahoma has more leading than MS Sans Serif: asked by its
// characters it would overflow the labels by a pixel; by its cell its
// characters are within a pixel of the same point size.
inline constexpr int kBitmapCellPixels = 13;
int windowFontHeight(int dpi, const std::wstring& face);

// Whether the system's face of that name draws characters of that height
// (the font's height less its internal leading) as one of its own sizes: a
// scalable face has them all, a bitmap face only those it was drawn at (a
// bitmap the platform multiplies up is no size of its own).
bool faceHasHeight(const wchar_t* name, int characterHeight);

// The face of the window's font at `dpi`: kWindow's bitmap face where it has
// the height of windowFontHeight() (at 96; at 144 Wine's set for 120 dots
// per inch has it), else kOutlineFace bold. Tahoma is the face that followed
// MS Sans Serif in the platform's own dialogs: a true bold of the same
// proportions, a little wider, which every text of the control table still
// fits at each scale (the window's tests measure it).
std::wstring windowFontFace(int dpi);

// The window's font at `dpi` (kWindow's face, weight and point size, or its
// stand-in), with the platform faces made available first where missing.
HFONT createWindowFont(int dpi);

}  // namespace ui::win32
