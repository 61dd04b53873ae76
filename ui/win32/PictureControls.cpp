/*
 * Draws two kinds of child window, a toggle button and an image, from premultiplied pixels. A
 * constructor registers the window classes if need be, creates the window, then stores the
 * object's address in the window's user data and puts its own procedure in place, so that later
 * messages find the object. The button's mouse messages set its pressing and inside flags and
 * repaint it; painting picks the face from those flags, the held flag and the enabled state.
 * Pixels are blended with the ground in memory, since the final copy to the device ignores alpha.
 */
#include "ui/win32/PictureControls.h"

#include <windowsx.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::win32 {
namespace {

constexpr const wchar_t* kTypeButtonClass = L"ZimbrelTypeButton";
constexpr const wchar_t* kImageClass = L"ZimbrelImage";

void registerClasses() {
  // The static's initialiser runs once per process, however many controls are made.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;  // replaced per window at creation
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kTypeButtonClass;
    RegisterClassW(&wc);
    // Without this style the image would get a second plain press instead of a double-click
    // message. The button's class leaves it out, so each quick press on it counts as a press.
    wc.style = CS_DBLCLKS;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = kImageClass;
    RegisterClassW(&wc);
    return true;
  }();
  static_cast<void>(registered);
}

HWND makeChild(const wchar_t* className, HWND parent, int id, RECT place) {
  return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                         place.right - place.left, place.bottom - place.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

template <class Self>
void attach(HWND window, Self* self, WNDPROC procedure) {
  // The address goes in before the procedure, which reads it with every message. The object must
  // stay at that address while the window lives.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

// The dotted ground of a held speed button: highlight and face alternating.
void fillDotted(HDC dc, const RECT& area) {
  // A fully clear picture lets only the two ground colours through.
  PixelImage clear(area.right - area.left, area.bottom - area.top, 0);
  drawPixels(dc, area.left, area.top, clear, GetSysColor(COLOR_BTNHIGHLIGHT),
             GetSysColor(COLOR_BTNFACE));
}

}  // namespace

void drawPixels(HDC dc, int x, int y, const PixelImage& image, COLORREF ground, COLORREF dots) {
  if (image.width <= 0 || image.height <= 0) return;
  std::vector<std::uint32_t> out(image.pixels.size());
  for (int py = 0; py < image.height; ++py) {
    for (int px = 0; px < image.width; ++px) {
      // The parity is taken from device coordinates, not picture ones, so a picture drawn over a
      // dotted ground continues its pattern without a seam.
      const COLORREF back = ((x + px + y + py) & 1) ? dots : ground;
      const std::uint32_t p = image.at(px, py);
      const std::uint32_t rest = 255 - (p >> 24);
      // Premultiplied: the colour is already scaled by its alpha.
      auto mix = [rest](std::uint32_t colour, std::uint32_t under) {
        // Half-clear red 0x80800000 over white leaves a rest of 127: red is 128 + 127 = 255, green
        // and blue 127. As no colour exceeds its alpha, the sum stays within 255 and can't spill
        // into the next channel.
        return colour + (under * rest + 127) / 255;
      };
      out[static_cast<std::size_t>(py * image.width + px)] =
          (mix((p >> 16) & 0xFF, GetRValue(back)) << 16) |
          (mix((p >> 8) & 0xFF, GetGValue(back)) << 8) | mix(p & 0xFF, GetBValue(back));
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height), 0,
                    0, 0, static_cast<UINT>(image.height), out.data(), &info, DIB_RGB_COLORS);
}

TypeButton::TypeButton(HWND parent, int id, RECT place, std::array<PixelImage, 4> faces)
    : faces_(std::move(faces)) {
  registerClasses();
  handle_ = makeChild(kTypeButtonClass, parent, id, place);
  attach(handle_, this, &TypeButton::procedure);
}

TypeButton* TypeButton::from(HWND window) {
  wchar_t name[32] = {};
  // Another class may keep something else in its user data, so the name is checked before the
  // cast.
  if (!window || !GetClassNameW(window, name, 32) || std::wstring_view(name) != kTypeButtonClass)
    return nullptr;
  return reinterpret_cast<TypeButton*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void TypeButton::setFaces(std::array<PixelImage, 4> faces) {
  faces_ = std::move(faces);
  redraw();
}

void TypeButton::setHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  redraw();
}

// The order matters: disabled wins over pressed, and pressed over held. A held button looks
// pressed under the pointer and held again once the pointer is dragged off.
PictureState TypeButton::face() const {
  if (!IsWindowEnabled(handle_)) return PictureState::Disabled;
  if (pressing_ && inside_) return PictureState::Pressed;
  if (held_) return PictureState::Held;
  return PictureState::Up;
}

void TypeButton::redraw() {
  InvalidateRect(handle_, nullptr, FALSE);
  // Paints now instead of waiting for the message queue to run dry.
  UpdateWindow(handle_);
}

void TypeButton::paint(HDC dc) const {
  RECT box;
  GetClientRect(handle_, &box);
  const PictureState state = face();
  const bool sunken = state == PictureState::Pressed || state == PictureState::Held;
  FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  // DrawEdge shrinks this copy to the area within the edge; the full box is still needed for
  // centring.
  RECT inner = box;
  DrawEdge(dc, &inner, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  if (state == PictureState::Held) fillDotted(dc, inner);
  // The faces must be stored in the order of the PictureState values.
  const PixelImage& picture = faces_[static_cast<std::size_t>(state)];
  const int x = (box.right - picture.width) / 2;
  const int y = (box.bottom - picture.height) / 2;
  // Clear parts of the held picture must blend with the same dots that fill the ground.
  if (state == PictureState::Held) {
    drawPixels(dc, x, y, picture, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNFACE));
  } else {
    drawPixels(dc, x, y, picture, GetSysColor(COLOR_BTNFACE));
  }
}

LRESULT CALLBACK TypeButton::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<TypeButton*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  return self->handle(message, w, l);
}

LRESULT TypeButton::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(handle_, &ps);
      paint(dc);
      EndPaint(handle_, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Painting covers the whole client area, so erasing first would only flicker.
      return 1;
    case WM_LBUTTONDOWN:
      // Capture brings in moves and the release even when the pointer has left the button.
      SetCapture(handle_);
      pressing_ = true;
      inside_ = true;
      redraw();
      return 0;
    case WM_MOUSEMOVE:
      if (pressing_) {
        RECT box;
        GetClientRect(handle_, &box);
        // Under capture the coordinates can be negative, so they are read as signed.
        const POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        const bool inside = PtInRect(&box, at) != FALSE;
        if (inside != inside_) {
          inside_ = inside;
          redraw();
        }
      }
      return 0;
    case WM_LBUTTONUP:
      // The flags are left alone here: releasing capture sends WM_CAPTURECHANGED, which ends the
      // press. Capture lost in another way takes the same path.
      if (pressing_) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      if (pressing_) {
        pressing_ = false;
        inside_ = false;
        redraw();
      }
      return 0;
    case WM_ENABLE:
      redraw();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(handle_, message, w, l);
}

Image::Image(HWND parent, int id, RECT place, PixelImage picture) : picture_(std::move(picture)) {
  registerClasses();
  handle_ = makeChild(kImageClass, parent, id, place);
  attach(handle_, this, &Image::procedure);
}

void Image::setPicture(PixelImage picture) {
  picture_ = std::move(picture);
  InvalidateRect(handle_, nullptr, FALSE);
}

LRESULT CALLBACK Image::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Image*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The parent's class must hold a real brush, not a system colour number, because its colour is
    // read back for blending the picture's soft edges.
    HBRUSH ground =
        reinterpret_cast<HBRUSH>(GetClassLongPtrW(GetParent(window), GCLP_HBRBACKGROUND));
    LOGBRUSH colour{};
    GetObjectW(ground, sizeof colour, &colour);
    RECT box;
    GetClientRect(window, &box);
    FillRect(dc, &box, ground);
    drawPixels(dc, 0, 0, self->picture_, colour.lbColor);
    EndPaint(window, &ps);
    return 0;
  }
  if (self && message == WM_ERASEBKGND) return 1;
  if (self && message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->handle_ = nullptr;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace ui::win32
