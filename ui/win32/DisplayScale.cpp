/*
 * Turns lengths given at 96 dots per inch into pixels, and finds the scale and frame size for a
 * window. The two per-monitor calls are looked up in user32 once each and kept in function
 * statics, with an older call to fall back on.
 */
#include "ui/win32/DisplayScale.h"

namespace ui::win32 {
namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// A call of user32 by name, if this version of the platform has it.
template <class Call>
Call userCall(const char* name) {
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  if (!user) return nullptr;
  // A procedure's address, typed as the call it is.
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(user, name)));
}

}  // namespace

// Scales the far edges rather than the width: at 120, left 2 and width 2 give edges 3 and 5.
RECT scaledRect(int left, int top, int width, int height, int dpi) {
  return RECT{scaled(left, dpi), scaled(top, dpi), scaled(left + width, dpi),
              scaled(top + height, dpi)};
}

int screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : kBaseDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}

int dpiOf(HWND window) {
  static const auto forWindow = userCall<GetDpiForWindowCall>("GetDpiForWindow");
  if (forWindow && window) {
    const UINT dpi = forWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return screenDpi();
}

RECT frameAround(RECT client, DWORD style, DWORD exStyle, int dpi) {
  static const auto forDpi = userCall<AdjustForDpiCall>("AdjustWindowRectExForDpi");
  RECT frame = client;
  if (!forDpi || !forDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    // Start again from the client area, as a failed call may have changed the rectangle.
    frame = client;
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  }
  return frame;
}

}  // namespace ui::win32
