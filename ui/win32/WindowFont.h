#pragma once

#include <windows.h>

#include <optional>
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
// of its own near the height asked for (see windowFontAt()).
inline constexpr const wchar_t* kOutlineFace = L"Tahoma";
// The bitmap face's cell at 96: its 11 pixels and 2 of leading, the height
// of every label of the table.
inline constexpr int kBitmapCellPixels = 13;

// The character height (the font's height less its internal leading) of the
// system's face of that name nearest to `exact96ths` / 96 pixels among its
// own sizes, where one lies within a pixel of it: any height of a scalable
// face (rounded to the nearest), only the sizes a bitmap face was drawn at
// (a bitmap the platform multiplies up is no size of its own).
std::optional<int> ownCharacterHeight(const wchar_t* name, long exact96ths);

// The window's font at a scale: a face and its height as LOGFONT takes it.
struct WindowFontChoice {
  std::wstring face;
  LONG height;
};

// The window's font at `dpi`: kWindow's bitmap face at 8 point (11 pixels at
// 96), bold, where it has a size of its own within a pixel of that: at 120
// and at 144 Wine's set for 120 dots per inch has 13 and 16 (for 13.75 and
// 16.5), the platform's own cuts of that face, crisp, of the table's line
// height. Else kOutlineFace bold, asked by its cell, the bitmap face's 13
// pixels scaled: Tahoma followed MS Sans Serif in the platform's own dialogs,
// a bold of the same proportions, a little wider, with more leading (asked
// by its characters it would overflow the labels by a pixel, by its cell its
// characters are within a pixel of 8 point). Windows has its true bold. Wine
// is given its regular alone: Wine's own bold cut is so light that at 192 its
// strokes are as thin as the regular's, and the bold the platform makes of
// the regular reads bold. At 192 the bitmap face is not multiplied up either:
// Wine hands out a size of its own (16 for 22) before it doubles the 11, and
// doubles a size only when asked near twice it. Every text of the control
// table fits its control at each scale, in strokes wider than the face's
// regular weight (the window's tests measure both).
WindowFontChoice windowFontAt(int dpi);

// The window's font at `dpi` (kWindow's face, weight and point size, or its
// stand-in), with the platform faces made available first where missing.
HFONT createWindowFont(int dpi);

}  // namespace ui::win32
