#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jedsim/view/MapCore.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view::win32 {

// The stand-in editor's window on Windows: the map (MapCore) in a child
// window of our own drawing, and a status bar with the item under the
// pointer and the multiselection counts. It turns the platform's mouse,
// wheel and key messages into the core's calls and draws what the core
// paints into a picture of its own, shown in one copy (no flicker).
//
// It lives on the thread that makes it, whose message loop must run; the
// change listener may run on any thread: it posts to the map's window.
class MapWindow final : private MapSurface {
 public:
  // Makes the window, not yet shown. `levelPath` names the level in the
  // title. With `quitOnClose` closing the window posts the thread's quit
  // request.
  MapWindow(std::shared_ptr<SharedEditor> model, const std::string& levelPath, bool quitOnClose);
  ~MapWindow() override;
  MapWindow(const MapWindow&) = delete;
  MapWindow& operator=(const MapWindow&) = delete;

  void show();
  HWND window() const { return frame_; }
  HWND map() const { return map_; }
  MapCore& core() { return core_; }
  const MapCore& core() const { return core_; }

  // Resizes the window so that the map is that many of the core's pixels.
  void setMapSize(int width, int height);
  // The display's scale: the device's pixels to one of the core's (1 at 96
  // dots per inch).
  double scale() const;

  // For tests: mouse-button, wheel and key messages the map has taken so
  // far, mouse moves, and pictures painted.
  unsigned long inputMessages() const { return inputMessages_; }
  unsigned long mouseMoves() const { return mouseMoves_; }
  unsigned long paints() const { return paints_; }
  // The colour of a map pixel in the last picture painted, in the device's
  // pixels.
  std::optional<Rgba> paintedPixel(int x, int y) const;
  std::string hoverText() const;
  std::string countsText() const;

 private:
  static LRESULT CALLBACK frameProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK mapProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT onFrame(HWND, UINT, WPARAM, LPARAM);
  LRESULT onMap(HWND, UINT, WPARAM, LPARAM);
  void layout();
  void paint();
  // Lays the window out at another scale, at the rectangle given.
  void rescale(int dpi, const RECT& suggested);

  // MapSurface
  int surfaceWidth() const override;
  int surfaceHeight() const override;
  void repaint() override;
  void postLevelChanged() override;
  void startFrameTimer(int ms) override;
  void panning(bool active) override;
  void hoverTextChanged(const std::string& text) override;
  void selectionCountsChanged(int sectors, int things, int lights) override;

  HWND frame_ = nullptr;
  HWND map_ = nullptr;
  HWND status_ = nullptr;
  // Where the change listener posts from any thread; none once the window
  // has gone.
  std::atomic<HWND> postTo_{nullptr};
  bool quitOnClose_ = false;
  bool panning_ = false;
  bool trackingLeave_ = false;
  // The dots per inch the window is laid out at.
  int dpi_ = 96;
  // The status bar's font once the scale changed; the platform's until then.
  HFONT statusFont_ = nullptr;
  // The map's size in the core's pixels, and in the device's.
  int width_ = 0, height_ = 0;
  int deviceWidth_ = 0, deviceHeight_ = 0;
  // The last picture painted, top-down, 0x00RRGGBB.
  std::vector<std::uint32_t> picture_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  unsigned long inputMessages_ = 0, mouseMoves_ = 0, paints_ = 0;
  std::wstring hover_, counts_;
  // Last, so it gives up the change listener before the rest goes.
  MapCore core_;
};

}  // namespace jedsim::view::win32
