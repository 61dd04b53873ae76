#pragma once

#include <windows.h>

// The display's scale for a program that declares itself aware of it per
// monitor (app/dpi-aware.manifest): a window is laid out in pixels at the
// dots per inch of the monitor it is on, and told when that changes
// (WM_DPICHANGED). The calls for it came with later versions of the
// platform; they are looked up when first asked, and where they are missing
// the whole screen's one setting is taken instead.
namespace ui::win32 {

// The dots per inch every length of the window is given at.
inline constexpr int kBaseDpi = 96;

// A length given at 96 dots per inch, at `dpi`: the one rounding rule of
// every place, size and font height, to the nearest pixel with halves away
// from zero (as the platform's MulDiv rounds).
constexpr int scaled(int pixels, int dpi) {
  const long long product = static_cast<long long>(pixels) * dpi;
  return static_cast<int>(product >= 0 ? (product + kBaseDpi / 2) / kBaseDpi
                                       : -((-product + kBaseDpi / 2) / kBaseDpi));
}

// A rectangle given at 96 dots per inch, at `dpi`: its edges scaled, so that
// rectangles that meet or line up at 96 do so at every scale.
RECT scaledRect(int left, int top, int width, int height, int dpi);

// The dots per inch of the monitor the window is on; the screen's setting
// where the platform has no such call.
int dpiOf(HWND window);
// The screen's own setting, for a window about to be made.
int screenDpi();

// The outer rectangle of a frame of that style whose client area is
// `client`, with the frame's borders and caption at `dpi`.
RECT frameAround(RECT client, DWORD style, DWORD exStyle, int dpi);

}  // namespace ui::win32
