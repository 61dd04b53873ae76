/*
 * Runs the map's core inside two nested Win32 windows: a frame holding the title and status bar,
 * and a child that takes the input and shows the picture. Static window procedures find the object
 * through each window's user data and pass messages to onFrame or onMap, which turn device pixels
 * into the core's and call the core. The core answers through the MapSurface calls, which
 * invalidate the map, start a timer, post a message or set status text. The window handles are
 * shared state: they are null until creation returns and again after WM_DESTROY, so code that can
 * run at those times tests them first.
 */
#include "jedsim/view/win32/MapWindow.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "jedsim/view/SoftPainter.h"
#include "jedsim/view/win32/ScaledPainter.h"
#include "text/Utf16.h"
#include "ui/win32/DisplayScale.h"

namespace jedsim::view::win32 {
namespace {

constexpr wchar_t kFrameClass[] = L"JedsimMapFrame";
constexpr wchar_t kMapClass[] = L"JedsimMap";
// The frame's size at 96 dpi.
constexpr int kFrameWidth = 900, kFrameHeight = 640;
constexpr UINT kLevelChanged = WM_APP + 1;
constexpr UINT_PTR kFrameTimer = 1;
// Counted at 96 dpi; layout scales it.
constexpr int kCountsWidth = 300;  // pixels of the status bar's counts part

// The map's texts are UTF-8 (a level's path, the status line); the
// platform's wide calls take UTF-16. The status line's texts come from the
// level, which holds well-formed text only, so they always cross.
std::wstring wide(std::string_view utf8) {
  return text::toWide(utf8, text::Mode::Lossless).value_or(std::wstring());
}

std::string narrow(const std::wstring& w) {
  return text::toUtf8(std::wstring_view(w), text::Mode::Lossless).value_or(std::string());
}

// A path crosses under the rule for file names: one that is not well-formed
// names no file the level came from, and is refused rather than shown changed.
std::wstring widePath(const std::string& utf8) {
  auto path = text::toWide(utf8, text::Mode::WellFormed);
  if (!path) throw std::runtime_error("the level's path is not well-formed UTF-8");
  return *std::move(path);
}

// The static initialiser runs once per process, so later windows reuse the classes and the
// procedures given by the first call.
void registerClasses(WNDPROC frame, WNDPROC map) {
  static const bool registered = [&] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frame;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFrameClass;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    RegisterClassExW(&wc);
    // The same structure is filled in again for the map's class, so instance and cursor carry over
    // and only what differs is set.
    wc.lpfnWndProc = map;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.hbrBackground = nullptr;  // the picture covers it all
    wc.lpszClassName = kMapClass;
    wc.hIcon = nullptr;
    RegisterClassExW(&wc);
    return true;
  }();
  (void)registered;
}

MapButton buttonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return MapButton::Left;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return MapButton::Middle;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return MapButton::Right;
    default:
      return MapButton::Other;
  }
}

// A point of the map's window, in the core's pixels: the device's over the
// display's scale.
Point pointOf(LPARAM lp, double scale) {
  // The macros keep the sign: during a captured drag the pointer can be left of or above the map,
  // where LOWORD would turn -1 into 65535. The division keeps fractions, so at scale 1.5 device x
  // 100 becomes 66.67.
  return {GET_X_LPARAM(lp) / scale, GET_Y_LPARAM(lp) / scale};
}

}  // namespace

// The core is built with a reference to this object before any window exists; it is the last
// member, so the null handles and zero sizes it could ask for are already set.
MapWindow::MapWindow(std::shared_ptr<SharedEditor> model, const std::string& levelPath,
                     bool quitOnClose)
    : quitOnClose_(quitOnClose), core_(std::move(model), *this) {
  registerClasses(frameProc, mapProc);
  // Converted before any window is made, so a path that is refused leaves nothing to destroy.
  const std::wstring path = widePath(levelPath);
  const std::wstring name =
      levelPath.empty() ? L"(no file)" : std::filesystem::path(path).filename().wstring();
  const std::wstring title = name + L" - jedsim";
  using ui::win32::scaled;
  dpi_ = ui::win32::screenDpi();
  // Passing this lets frameProc attach the object at WM_NCCREATE. Messages sent during creation
  // therefore reach onFrame while frame_ is still null, and layout returns early for them.
  frame_ = CreateWindowExW(0, kFrameClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           CW_USEDEFAULT, CW_USEDEFAULT, scaled(kFrameWidth, dpi_),
                           scaled(kFrameHeight, dpi_), nullptr, nullptr, GetModuleHandleW(nullptr),
                           this);
  if (!frame_) throw std::runtime_error("cannot make the map's window");
  // At the scale of the monitor it came up on, where that is another.
  if (const int own = ui::win32::dpiOf(frame_); own != dpi_) {
    dpi_ = own;
    SetWindowPos(frame_, nullptr, 0, 0, scaled(kFrameWidth, dpi_), scaled(kFrameHeight, dpi_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  map_ = CreateWindowExW(0, kMapClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, frame_,
                         nullptr, GetModuleHandleW(nullptr), this);
  if (!map_ || !status_) throw std::runtime_error("cannot make the map's window");
  postTo_ = map_;
  // The layout sends the map its first real size through WM_SIZE, so the size is known, and
  // postTo_ is set, by the time the core attaches.
  layout();
  core_.attach();
}

MapWindow::~MapWindow() {
  // After the user closed the window, WM_DESTROY has already cleared frame_ and there is nothing
  // to destroy. Otherwise the quit request is switched off first, because DestroyWindow runs
  // WM_DESTROY before it returns and dropping the object must not end the message loop.
  if (frame_) {
    quitOnClose_ = false;
    DestroyWindow(frame_);
  }
  if (statusFont_) DeleteObject(statusFont_);
}

void MapWindow::show() {
  ShowWindow(frame_, SW_SHOWNORMAL);
  UpdateWindow(frame_);
  SetForegroundWindow(frame_);
  SetFocus(map_);
}

// Works back from the map to the frame: at scale 1.5 with a status bar 33 pixels high, 800 by 600
// needs a client area of 1200 by 933. The frame's WM_SIZE then has layout give the map its share.
void MapWindow::setMapSize(int width, int height) {
  RECT statusBox{};
  GetWindowRect(status_, &statusBox);
  const RECT box = ui::win32::frameAround(
      RECT{0, 0, static_cast<LONG>(std::lround(width * scale())),
           static_cast<LONG>(std::lround(height * scale())) + (statusBox.bottom - statusBox.top)},
      static_cast<DWORD>(GetWindowLongW(frame_, GWL_STYLE)),
      static_cast<DWORD>(GetWindowLongW(frame_, GWL_EXSTYLE)), dpi_);
  SetWindowPos(frame_, nullptr, 0, 0, box.right - box.left, box.bottom - box.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MapWindow::layout() {
  if (!frame_ || !status_ || !map_) return;
  // The status bar places itself along the frame's bottom edge on WM_SIZE, whatever the arguments,
  // so this must come before its height is read.
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT client{}, statusBox{};
  GetClientRect(frame_, &client);
  GetWindowRect(status_, &statusBox);
  const int statusHeight = statusBox.bottom - statusBox.top;
  // These are right edges, not widths: a client 900 wide at 96 dpi gives the hover text 0 to 600,
  // and -1 runs the counts to the end.
  const int parts[2] = {
      std::max(0, static_cast<int>(client.right) - ui::win32::scaled(kCountsWidth, dpi_)), -1};
  SendMessageW(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  MoveWindow(map_, 0, 0, client.right, std::max(0, static_cast<int>(client.bottom) - statusHeight),
             TRUE);
}

double MapWindow::scale() const {
  // The cast matters: in whole numbers 144 over 96 would be 1, not 1.5.
  return static_cast<double>(dpi_) / ui::win32::kBaseDpi;
}

void MapWindow::rescale(int dpi, const RECT& suggested) {
  // Set first, because the resize and layout below already work with the new scale.
  dpi_ = dpi;
  // The status bar's font, the platform's at the new scale.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // The height is scaled by the ratio of the two resolutions and keeps its sign: -12 at 96 dpi
    // becomes -18 at 144.
    metrics.lfStatusFont.lfHeight =
        MulDiv(metrics.lfStatusFont.lfHeight, dpi_, ui::win32::screenDpi());
    const HFONT before = statusFont_;
    statusFont_ = CreateFontIndirectW(&metrics.lfStatusFont);
    if (status_) SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_), TRUE);
    // WM_SETFONT does not hand over ownership, so the old font is deleted here, and only once the
    // bar has stopped using it.
    if (before) DeleteObject(before);
  }
  SetWindowPos(frame_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Needed even if the frame kept its size, since the new font can change the bar's height.
  layout();
  // The core's pixels are others now.
  if (map_) {
    RECT box{};
    GetClientRect(map_, &box);
    // Windows sends no WM_SIZE when the device size stays the same, yet a map 900 device pixels
    // wide goes from 900 to 600 core pixels between 96 and 144 dpi.
    SendMessageW(map_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(box.right, box.bottom));
  }
}

std::optional<Rgba> MapWindow::paintedPixel(int x, int y) const {
  // Checked against the size of the last painted picture, not the window's present size; before
  // the first paint both are 0 and every point gives nothing.
  if (x < 0 || y < 0 || x >= pictureWidth_ || y >= pictureHeight_) return std::nullopt;
  const std::uint32_t px = picture_[static_cast<std::size_t>(y) * pictureWidth_ + x];
  return Rgba{static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
              static_cast<std::uint8_t>(px), 255};
}

std::string MapWindow::hoverText() const {
  return narrow(hover_);
}

std::string MapWindow::countsText() const {
  return narrow(counts_);
}

// ---- MapSurface ----------------------------------------------------------------

int MapWindow::surfaceWidth() const {
  return width_;
}

int MapWindow::surfaceHeight() const {
  return height_;
}

void MapWindow::repaint() {
  // Only marks the map as stale, so several calls before the next WM_PAINT cost one painting.
  if (map_) InvalidateRect(map_, nullptr, FALSE);
}

// The handle is loaded once, so the one tested is the one posted to. The message only queues the
// news; the core's levelChanged runs later on the window's own thread.
void MapWindow::postLevelChanged() {
  // Any thread.
  if (HWND to = postTo_.load()) PostMessageW(to, kLevelChanged, 0, 0);
}

void MapWindow::startFrameTimer(int ms) {
  if (map_) SetTimer(map_, kFrameTimer, static_cast<UINT>(std::max(1, ms)), nullptr);
}

void MapWindow::panning(bool active) {
  panning_ = active;
  // Set at once because Windows sends no WM_SETCURSOR while the mouse is captured, as it is from a
  // button press on; panning_ serves the later WM_SETCURSOR messages.
  SetCursor(LoadCursorW(nullptr, active ? IDC_SIZEALL : IDC_ARROW));
}

void MapWindow::hoverTextChanged(const std::string& text) {
  hover_ = wide(text);
  if (status_) SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(hover_.c_str()));
}

void MapWindow::selectionCountsChanged(int sectors, int things, int lights) {
  counts_ = wide(MapCore::countsLine(sectors, things, lights));
  if (status_) SendMessageW(status_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(counts_.c_str()));
}

// ---- Messages ------------------------------------------------------------------

LRESULT CALLBACK MapWindow::frameProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto* self = static_cast<MapWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages that come before WM_NCCREATE find no object and get the default handling.
  auto* self = reinterpret_cast<MapWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->onFrame(h, m, wp, lp) : DefWindowProcW(h, m, wp, lp);
}

LRESULT CALLBACK MapWindow::mapProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto* self = static_cast<MapWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MapWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->onMap(h, m, wp, lp) : DefWindowProcW(h, m, wp, lp);
}

LRESULT MapWindow::onFrame(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_SIZE:
      layout();
      return 0;
    case WM_SETFOCUS:
    case WM_ACTIVATE:
      // The default handling of WM_ACTIVATE can put the focus on the frame, which returns here as
      // WM_SETFOCUS; keys are handled in onMap, so the map must end up with it.
      if (map_ && (m == WM_SETFOCUS || LOWORD(wp) != WA_INACTIVE)) SetFocus(map_);
      break;
    case WM_DPICHANGED:
      // Moved to a monitor of another scale: at the rectangle the platform
      // suggests, the map and its status bar at the new scale.
      rescale(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel goes to the window with the focus; the map takes it.
      if (map_) return SendMessageW(map_, m, wp, lp);
      break;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      // Cleared before the handles, so that listeners on other threads stop posting to a window
      // that is going.
      postTo_ = nullptr;
      map_ = status_ = nullptr;
      frame_ = nullptr;
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, m, wp, lp);
}

LRESULT MapWindow::onMap(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_SIZE:
      // The device's pixels; the core's are those over the display's scale.
      deviceWidth_ = LOWORD(lp);
      deviceHeight_ = HIWORD(lp);
      // Rounded to whole core pixels: 1000 device pixels at scale 1.5 make 667.
      width_ = static_cast<int>(std::lround(deviceWidth_ / scale()));
      height_ = static_cast<int>(std::lround(deviceHeight_ / scale()));
      core_.resized();
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
      ++inputMessages_;
      SetFocus(h);
      // Capture keeps moves and the release coming when a drag leaves the map.
      SetCapture(h);
      core_.pressed(buttonOf(m), pointOf(lp, scale()), (wp & MK_CONTROL) != 0);
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      ++inputMessages_;
      // The flags tell which buttons are still down, so with two held the capture lasts until the
      // second is let go.
      if ((wp & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) == 0) ReleaseCapture();
      core_.released(buttonOf(m), pointOf(lp, scale()));
      return 0;
    case WM_MOUSEMOVE:
      ++mouseMoves_;
      // A leave request is used up by one WM_MOUSELEAVE, so the first move after it must ask
      // again; a failed request is retried on the next move.
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, h, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
      }
      core_.moved(pointOf(lp, scale()));
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      core_.left();
      return 0;
    case WM_MOUSEWHEEL: {
      ++inputMessages_;
      // Wheel positions come in screen coordinates, unlike those of the other mouse messages.
      POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(h, &at);
      core_.wheel({at.x / scale(), at.y / scale()}, GET_WHEEL_DELTA_WPARAM(wp));
      return 0;
    }
    case WM_KEYDOWN:
      ++inputMessages_;
      if (core_.keyPressed(wp == 'F' || wp == VK_HOME ? MapKey::Fit : MapKey::Other)) return 0;
      break;
    case WM_KEYUP:
      ++inputMessages_;
      break;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, panning_ ? IDC_SIZEALL : IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (wp == kFrameTimer) {
        // Windows timers repeat, and a frame is due once. The timer is stopped before the core is
        // called, because a new one started from within frameDue has the same id and would be
        // cancelled by a later stop.
        KillTimer(h, kFrameTimer);
        core_.frameDue();
        return 0;
      }
      break;
    case kLevelChanged:
      core_.levelChanged();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, m, wp, lp);
}

void MapWindow::paint() {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even for an empty map; without them the area stays invalid and
  // WM_PAINT keeps coming.
  HDC dc = BeginPaint(map_, &ps);
  if (deviceWidth_ > 0 && deviceHeight_ > 0) {
    pictureWidth_ = deviceWidth_;
    pictureHeight_ = deviceHeight_;
    SoftPainter device(picture_, pictureWidth_, pictureHeight_);
    ScaledPainter painter(device, scale());
    core_.paint(painter);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pictureWidth_;
    info.bmiHeader.biHeight = -pictureHeight_;  // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels are already aligned as a bitmap requires, so the vector is copied as
    // it stands.
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(pictureWidth_),
                      static_cast<DWORD>(pictureHeight_), 0, 0, 0,
                      static_cast<UINT>(pictureHeight_), picture_.data(), &info, DIB_RGB_COLORS);
    ++paints_;
  }
  EndPaint(map_, &ps);
}

}  // namespace jedsim::view::win32
