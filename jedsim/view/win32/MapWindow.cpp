#include "jedsim/view/win32/MapWindow.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "jedsim/view/SoftPainter.h"
#include "text/Utf16.h"

namespace jedsim::view::win32 {
namespace {

constexpr wchar_t kFrameClass[] = L"JedsimMapFrame";
constexpr wchar_t kMapClass[] = L"JedsimMap";
constexpr UINT kLevelChanged = WM_APP + 1;
constexpr UINT_PTR kFrameTimer = 1;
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

Point pointOf(LPARAM lp) {
  return {static_cast<double>(GET_X_LPARAM(lp)), static_cast<double>(GET_Y_LPARAM(lp))};
}

}  // namespace

MapWindow::MapWindow(std::shared_ptr<SharedEditor> model, const std::string& levelPath,
                     bool quitOnClose)
    : quitOnClose_(quitOnClose), core_(std::move(model), *this) {
  registerClasses(frameProc, mapProc);
  const std::wstring path = widePath(levelPath);
  const std::wstring name =
      levelPath.empty() ? L"(no file)" : std::filesystem::path(path).filename().wstring();
  const std::wstring title = name + L" - jedsim";
  frame_ = CreateWindowExW(0, kFrameClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           CW_USEDEFAULT, CW_USEDEFAULT, 900, 640, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
  if (!frame_) throw std::runtime_error("cannot make the map's window");
  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  map_ = CreateWindowExW(0, kMapClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, frame_,
                         nullptr, GetModuleHandleW(nullptr), this);
  if (!map_ || !status_) throw std::runtime_error("cannot make the map's window");
  postTo_ = map_;
  layout();
  core_.attach();
}

MapWindow::~MapWindow() {
  if (frame_) {
    quitOnClose_ = false;
    DestroyWindow(frame_);
  }
}

void MapWindow::show() {
  ShowWindow(frame_, SW_SHOWNORMAL);
  UpdateWindow(frame_);
  SetForegroundWindow(frame_);
  SetFocus(map_);
}

void MapWindow::setMapSize(int width, int height) {
  RECT statusBox{};
  GetWindowRect(status_, &statusBox);
  RECT box{0, 0, width, height + (statusBox.bottom - statusBox.top)};
  AdjustWindowRectEx(&box, static_cast<DWORD>(GetWindowLongW(frame_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(frame_, GWL_EXSTYLE)));
  SetWindowPos(frame_, nullptr, 0, 0, box.right - box.left, box.bottom - box.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MapWindow::layout() {
  if (!frame_ || !status_ || !map_) return;
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT client{}, statusBox{};
  GetClientRect(frame_, &client);
  GetWindowRect(status_, &statusBox);
  const int statusHeight = statusBox.bottom - statusBox.top;
  const int parts[2] = {std::max(0, static_cast<int>(client.right) - kCountsWidth), -1};
  SendMessageW(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  MoveWindow(map_, 0, 0, client.right, std::max(0, static_cast<int>(client.bottom) - statusHeight),
             TRUE);
}

std::optional<Rgba> MapWindow::paintedPixel(int x, int y) const {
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
  if (map_) InvalidateRect(map_, nullptr, FALSE);
}

void MapWindow::postLevelChanged() {
  // Any thread.
  if (HWND to = postTo_.load()) PostMessageW(to, kLevelChanged, 0, 0);
}

void MapWindow::startFrameTimer(int ms) {
  if (map_) SetTimer(map_, kFrameTimer, static_cast<UINT>(std::max(1, ms)), nullptr);
}

void MapWindow::panning(bool active) {
  panning_ = active;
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
      if (map_ && (m == WM_SETFOCUS || LOWORD(wp) != WA_INACTIVE)) SetFocus(map_);
      break;
    case WM_MOUSEWHEEL:
      // The wheel goes to the window with the focus; the map takes it.
      if (map_) return SendMessageW(map_, m, wp, lp);
      break;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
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
      width_ = LOWORD(lp);
      height_ = HIWORD(lp);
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
      SetCapture(h);
      core_.pressed(buttonOf(m), pointOf(lp), (wp & MK_CONTROL) != 0);
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      ++inputMessages_;
      if ((wp & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) == 0) ReleaseCapture();
      core_.released(buttonOf(m), pointOf(lp));
      return 0;
    case WM_MOUSEMOVE:
      ++mouseMoves_;
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, h, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
      }
      core_.moved(pointOf(lp));
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      core_.left();
      return 0;
    case WM_MOUSEWHEEL: {
      ++inputMessages_;
      POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(h, &at);
      core_.wheel({static_cast<double>(at.x), static_cast<double>(at.y)},
                  GET_WHEEL_DELTA_WPARAM(wp));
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
  HDC dc = BeginPaint(map_, &ps);
  if (width_ > 0 && height_ > 0) {
    pictureWidth_ = width_;
    pictureHeight_ = height_;
    SoftPainter painter(picture_, pictureWidth_, pictureHeight_);
    core_.paint(painter);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pictureWidth_;
    info.bmiHeader.biHeight = -pictureHeight_;  // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(pictureWidth_),
                      static_cast<DWORD>(pictureHeight_), 0, 0, 0,
                      static_cast<UINT>(pictureHeight_), picture_.data(), &info, DIB_RGB_COLORS);
    ++paints_;
  }
  EndPaint(map_, &ps);
}

}  // namespace jedsim::view::win32
