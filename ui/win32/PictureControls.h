#pragma once

#include <windows.h>

#include <array>

#include "ui/Pixels.h"

// The window's two picture controls of our own drawing.
namespace ui::win32 {

// Draws premultiplied pixels at (x, y) over a ground of `ground`, or of
// `ground` and `dots` alternating pixel by pixel (by the parity of x + y).
void drawPixels(HDC dc, int x, int y, const PixelImage& image, COLORREF ground, COLORREF dots);
inline void drawPixels(HDC dc, int x, int y, const PixelImage& image, COLORREF ground) {
  drawPixels(dc, x, y, image, ground, ground);
}

// A picture toggle button in the manner of a speed button: a raised face
// when up, a sunken one while the left button holds it pressed, sunken on a
// dotted ground while held down; the picture has a face for each of these
// states and one for disabled. It never takes the focus. Whether it is held
// is set from outside; a press only shows it pressed while the pointer stays
// on it.
class TypeButton {
 public:
  TypeButton(HWND parent, int id, RECT place, std::array<PixelImage, 4> faces);
  TypeButton(const TypeButton&) = delete;
  TypeButton& operator=(const TypeButton&) = delete;

  HWND handle() const { return handle_; }
  static TypeButton* from(HWND window);

  // Shows other faces (the display's scale changed).
  void setFaces(std::array<PixelImage, 4> faces);
  bool held() const { return held_; }
  void setHeld(bool held);
  // The face it shows now.
  PictureState face() const;
  // The left button went down on it and has not come up yet.
  bool pressing() const { return pressing_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void paint(HDC dc) const;
  void redraw();

  HWND handle_ = nullptr;
  std::array<PixelImage, 4> faces_;
  bool held_ = false;
  bool pressing_ = false;  // the left button went down on it and is still down
  bool inside_ = false;    // ... and the pointer is over it
};

// A picture with a hand cursor; double clicks reach its parent's view through
// the ordinary mouse messages.
class Image {
 public:
  Image(HWND parent, int id, RECT place, PixelImage picture);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  HWND handle() const { return handle_; }
  // Shows another picture (the display's scale changed).
  void setPicture(PixelImage picture);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  HWND handle_ = nullptr;
  PixelImage picture_;
};

}  // namespace ui::win32
