#include "ui/win32/Win32View.h"

#include <commctrl.h>
#include <objbase.h>
#include <windowsx.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ui/PixelScale.h"
#include "ui/Pixels.h"
#include "ui/win32/DisplayScale.h"
#include "ui/win32/IconFile.h"
#include "ui/win32/PictureControls.h"
#include "ui/win32/QueuedClose.h"
#include "ui/win32/StringGrid.h"
#include "ui/win32/UserDecimal.h"
#include "ui/win32/WaitNudge.h"
#include "ui/win32/Wide.h"
#include "ui/win32/WindowFont.h"

namespace ui::win32 {
namespace {

constexpr const wchar_t* kWindowClass = L"TForm1";
// Control ids: the control's place in the table, above the ids the platform
// gives its own commands.
constexpr int kFirstControlId = 100;
// The timer that looks for a request to close among the input queued while
// a handler keeps the window's loop from running (see run()), and its period.
constexpr UINT_PTR kCloseWatchTimer = 2;
constexpr UINT kCloseWatchPeriodMs = 100;
// The property that keeps a control's own window procedure.
constexpr const wchar_t* kOwnProcedure = L"Zimbrel.OwnProcedure";

COLORREF colorref(Rgb rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A control's place in the client area at `dpi`: the table's rectangle
// scaled whole.
RECT placeAt(const ControlSpec& s, int dpi) {
  return scaledRect(s.left, s.top, s.width, s.height, dpi);
}

// The window's client area and its frame at `dpi`.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
RECT frameAt(int dpi) {
  return frameAround(scaledRect(0, 0, kWindow.clientWidth, kWindow.clientHeight, dpi), kWindowStyle,
                     0, dpi);
}

// A type button's four faces, and the logo, drawn at `dpi`: each picture at
// its size scaled, centred in its control as at 96.
std::array<PixelImage, 4> typeFacesAt(TypePicture picture, int dpi) {
  std::array<PixelImage, 4> faces;
  for (PictureState state :
       {PictureState::Up, PictureState::Disabled, PictureState::Pressed, PictureState::Held}) {
    const PixelImage face = typeButtonPicture(picture, state);
    faces[static_cast<std::size_t>(state)] =
        scaledByCoverage(face, scaled(face.width, dpi), scaled(face.height, dpi));
  }
  return faces;
}
PixelImage logoAt(int dpi) {
  const PixelImage logo = makerLogo();
  return scaledByCoverage(logo, scaled(logo.width, dpi), scaled(logo.height, dpi));
}

// The grids' cells at `dpi`: their sizes, the lines between them and the
// text's inset.
StringGrid::Metrics gridMetricsAt(int dpi) {
  return StringGrid::Metrics{scaled(kGridColumnWidth, dpi), scaled(kGridRowHeight, dpi),
                             scaled(StringGrid::kLine, dpi), scaled(StringGrid::kInset, dpi)};
}

// Which of the three grids, toggle buttons: their place among their kind.
int gridSlot(Control c) {
  switch (c) {
    case Control::SGrid:
      return 0;
    case Control::TGrid:
      return 1;
    default:
      return 2;
  }
}
int typeSlot(Control c) {
  switch (c) {
    case Control::LineButton:
      return 0;
    case Control::GridButton:
      return 1;
    default:
      return 2;
  }
}

// A control of a kind that never takes the focus, whatever its tab place.
bool takesFocus(ControlKind kind) {
  return kind != ControlKind::ProgressBar && kind != ControlKind::ListBox &&
         kind != ControlKind::Label && kind != ControlKind::ToggleButton &&
         kind != ControlKind::Image;
}

MouseButton buttonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      return MouseButton::Left;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return MouseButton::Right;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return MouseButton::Middle;
    default:
      return MouseButton::Other;
  }
}

bool isPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN ||
         m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK ||
         m == WM_XBUTTONDBLCLK;
}
bool isRelease(UINT m) {
  return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP || m == WM_XBUTTONUP;
}

void registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;  // replaced per window at creation
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = CreateSolidBrush(colorref(kWindow.background));
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  static_cast<void>(registered);
}

// The application icon of the control table's pixels, at its own size.
HICON makeIcon(const PixelImage& picture) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = picture.width;
  header.bV5Height = -picture.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  // The platform's icons take straight alpha.
  std::transform(picture.pixels.begin(), picture.pixels.end(), static_cast<std::uint32_t*>(bits),
                 &unpremultiplied);
  HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

}  // namespace

// COM's wait during a call to another process runs paints and posted
// messages but leaves the user's input queued, telling its message filter
// that some arrived: that is where a call that hangs still lets the window
// close. The platform's interfaces have no virtual destructors; the view
// owns this one and destroys it as what it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Win32View::CloseWatch : public IMessageFilter {
 public:
  explicit CloseWatch(Win32View& view) : view_(view) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IMessageFilter) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the view, which revokes it before it goes.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // As with no filter: every incoming call is taken, a rejected call fails.
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override {
    return static_cast<DWORD>(-1);
  }
  // Asked when a message arrives, the nudge's every 100 ms included, with
  // how long the call has waited so far.
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD waitedMs, DWORD) override {
    view_.takeCloseRequest();
    view_.tellCallWaiting(std::chrono::milliseconds(waitedMs));
    return PENDINGMSG_WAITDEFPROCESS;
  }

 private:
  Win32View& view_;
};
#pragma GCC diagnostic pop

Win32View::Win32View() {
  INITCOMMONCONTROLSEX common{};
  common.dwSize = sizeof common;
  common.dwICC = ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&common);
  registerWindowClass();

  // The outer frame's size: the client area of the table at the screen's
  // scale plus the ordinary resizable frame and caption; at the scale of the
  // monitor the window is on, where that differs.
  dpi_ = screenDpi();
  const RECT outer = frameAt(dpi_);
  window_ =
      CreateWindowExW(0, kWindowClass, widen(kWindow.caption).c_str(), kWindowStyle, kWindow.left,
                      kWindow.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (const int own = dpiOf(window_); own != dpi_) {
    dpi_ = own;
    const RECT frame = frameAt(dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32View::windowProcedure));
  background_ = CreateSolidBrush(colorref(kWindow.background));

  const HICON icon = makeIcon(applicationIcon());
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  font_ = createWindowFont(dpi_);

  createControls();
  createTooltips();

  SetTimer(window_, kCloseWatchTimer, kCloseWatchPeriodMs, nullptr);
  nudge_ = std::make_unique<WaitNudge>(window_);
  closeWatch_ = std::make_unique<CloseWatch>(*this);
  // Fails harmlessly on a thread without COM: then no call waits on it.
  IMessageFilter* previous = nullptr;
  if (SUCCEEDED(CoRegisterMessageFilter(closeWatch_.get(), &previous))) {
    filterRegistered_ = true;
    previousFilter_ = previous;
  }
}

Win32View::~Win32View() {
  nudge_.reset();
  cancelDelayedShow();
  if (filterRegistered_) {
    IMessageFilter* ours = nullptr;
    CoRegisterMessageFilter(previousFilter_, &ours);
  }
  if (window_) {
    KillTimer(window_, kCloseWatchTimer);
    const HICON icon = reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_BIG, 0));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    if (icon) DestroyIcon(icon);
  }
  if (tooltips_) DestroyWindow(tooltips_);
  if (font_) DeleteObject(font_);
  if (background_) DeleteObject(background_);
}

void Win32View::createControls() {
  for (const ControlSpec& s : kControls) createControl(s);
  // Later rows lie on top of earlier ones where they overlap.
  for (const ControlSpec& s : kControls) {
    SetWindowPos(controls_[index(s.id)], HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  for (const ControlSpec& s : kControls) {
    HWND h = controls_[index(s.id)];
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (s.kind == ControlKind::ListBox)
      SendMessageW(h, LB_SETITEMHEIGHT, 0, scaled(kListItemHeight, dpi_));
    // Subclassed the classic way, which every version of the platform's
    // common controls allows: the control's own procedure kept beside it.
    const LONG_PTR own = SetWindowLongPtrW(
        h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32View::controlProcedure));
    SetPropW(h, kOwnProcedure, reinterpret_cast<HANDLE>(own));
    if (!s.visible) ShowWindow(h, SW_HIDE);
  }
}

void Win32View::createControl(const ControlSpec& s) {
  const int id = kFirstControlId + static_cast<int>(s.id);
  const HMENU menuId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring text = widen(s.text);
  const RECT place = placeAt(s, dpi_);
  auto make = [&](DWORD exStyle, const wchar_t* className, DWORD style) {
    return CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                           place.left, place.top, place.right - place.left,
                           place.bottom - place.top, window_, menuId, instance, nullptr);
  };
  HWND h = nullptr;
  switch (s.kind) {
    case ControlKind::Label:
      h = make(0, L"STATIC",
               SS_NOPREFIX | (s.align == Align::Right ? SS_RIGHT : SS_LEFTNOWORDWRAP));
      break;
    case ControlKind::PushButton:
      h = make(0, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP);
      break;
    case ControlKind::CheckBox:
      h = make(0, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP);
      SendMessageW(h, BM_SETCHECK, s.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::Edit:
      h = make(WS_EX_CLIENTEDGE, L"EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP);
      break;
    case ControlKind::ProgressBar:
      h = make(0, PROGRESS_CLASSW, 0);
      SendMessageW(h, PBM_SETRANGE32, 0, kProgressStartMaximum);
      SendMessageW(h, PBM_SETSTEP, 1, 0);
      SendMessageW(h, PBM_SETPOS, 0, 0);
      break;
    case ControlKind::ListBox:
      // Its item height is set after its font, which sets one of its own.
      h = make(WS_EX_CLIENTEDGE, L"LISTBOX", LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS | WS_VSCROLL);
      break;
    case ControlKind::Grid: {
      auto& grid = grids_[gridSlot(s.id)];
      grid = std::make_unique<StringGrid>(window_, id, place, kGridColumns, kGridStartRows,
                                          gridMetricsAt(dpi_));
      h = grid->handle();
      break;
    }
    case ControlKind::ToggleButton: {
      auto& button = typeButtons_[typeSlot(s.id)];
      button = std::make_unique<TypeButton>(window_, id, place, typeFacesAt(s.picture, dpi_));
      button->setHeld(s.checked);
      h = button->handle();
      break;
    }
    case ControlKind::Image:
      logo_ = std::make_unique<Image>(window_, id, place, logoAt(dpi_));
      h = logo_->handle();
      break;
  }
  controls_[index(s.id)] = h;
}

void Win32View::layOut(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  const HFONT before = font_;
  font_ = createWindowFont(dpi_);
  for (const ControlSpec& s : kControls) {
    HWND h = controls_[index(s.id)];
    const RECT place = placeAt(s, dpi_);
    SetWindowPos(h, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    switch (s.kind) {
      case ControlKind::Grid:
        grids_[gridSlot(s.id)]->setMetrics(gridMetricsAt(dpi_));
        break;
      case ControlKind::ToggleButton:
        typeButtons_[typeSlot(s.id)]->setFaces(typeFacesAt(s.picture, dpi_));
        break;
      case ControlKind::Image:
        logo_->setPicture(logoAt(dpi_));
        break;
      case ControlKind::ListBox:
        SendMessageW(h, LB_SETITEMHEIGHT, 0, scaled(kListItemHeight, dpi_));
        break;
      default:
        break;
    }
  }
  if (before) DeleteObject(before);
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32View::createTooltips() {
  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  for (const ControlSpec& s : kControls) {
    // LineButton has no hint of its own and shows the window's.
    const char* hint = s.hint ? s.hint : (s.id == Control::LineButton ? kWindow.hint : nullptr);
    if (!hint) continue;
    std::wstring wide = widen(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(controls_[index(s.id)]);
    tool.lpszText = wide.data();  // copied by the control
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

std::optional<Control> Win32View::controlOf(HWND h) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i] == h && h) return kControls[i].id;
  }
  return std::nullopt;
}

void Win32View::show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  for (Control c : tabOrder()) {
    HWND h = controls_[index(c)];
    if (takesFocus(spec(c).kind) && IsWindowVisible(h) && IsWindowEnabled(h)) {
      SetFocus(h);
      break;
    }
  }
}

int Win32View::run() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    // The window's own loop runs: no handler holds input back, and the
    // close box and Alt+F4 reach the window as usual. Any other loop that
    // dispatches timers (COM's wait during a call, a handler's pump) runs
    // the watch.
    if (message.message == WM_TIMER && message.hwnd == window_ &&
        message.wParam == kCloseWatchTimer)
      continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

std::string Win32View::text(Control c) const {
  return windowText(controls_[index(c)]);
}

void Win32View::setText(Control c, std::string_view text) {
  SetWindowTextW(controls_[index(c)], widen(text).c_str());
}

void Win32View::setVisible(Control c, bool visible) {
  ShowWindow(controls_[index(c)], visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32View::checked(Control c) const {
  if (spec(c).kind == ControlKind::ToggleButton) return typeButtons_[typeSlot(c)]->held();
  return SendMessageW(controls_[index(c)], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32View::focusWithTextSelected(Control edit) {
  HWND h = controls_[index(edit)];
  SetFocus(h);
  SendMessageW(h, EM_SETSEL, 0, -1);
}

const StringGrid& Win32View::grid(Control c) const {
  return *grids_[gridSlot(c)];
}

const TypeButton& Win32View::typeButton(Control c) const {
  return *typeButtons_[typeSlot(c)];
}

int Win32View::gridRowCount(Control grid) const {
  return grids_[gridSlot(grid)]->rowCount();
}

void Win32View::setGridRowCount(Control grid, int rows) {
  grids_[gridSlot(grid)]->setRowCount(rows);
}

void Win32View::setGridCell(Control grid, int column, int row, std::string_view text) {
  grids_[gridSlot(grid)]->setCell(column, row, widen(text));
}

void Win32View::clearList(Control list) {
  SendMessageW(controls_[index(list)], LB_RESETCONTENT, 0, 0);
}

void Win32View::addListItem(Control list, std::string_view text) {
  SendMessageW(controls_[index(list)], LB_ADDSTRING, 0,
               reinterpret_cast<LPARAM>(widen(text).c_str()));
}

int Win32View::listItemCount(Control list) const {
  return static_cast<int>(SendMessageW(controls_[index(list)], LB_GETCOUNT, 0, 0));
}

std::string Win32View::listItem(Control list, int row) const {
  HWND h = controls_[index(list)];
  const LRESULT length = SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (row < 0 || length == LB_ERR) return {};
  std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(item.data()));
  item.resize(static_cast<std::size_t>(length));
  return narrow(item);
}

int Win32View::progressMaximum(Control bar) const {
  return static_cast<int>(SendMessageW(controls_[index(bar)], PBM_GETRANGE, FALSE, 0));
}

void Win32View::setProgressMaximum(Control bar, int maximum) {
  SendMessageW(controls_[index(bar)], PBM_SETRANGE32, 0, maximum);
}

int Win32View::progressPosition(Control bar) const {
  return static_cast<int>(SendMessageW(controls_[index(bar)], PBM_GETPOS, 0, 0));
}

void Win32View::setProgressPosition(Control bar, int position) {
  SendMessageW(controls_[index(bar)], PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32View::setBackground(Control c, Rgb colour) {
  if (spec(c).kind != ControlKind::ProgressBar) return;
  SendMessageW(controls_[index(c)], PBM_SETBKCOLOR, 0, static_cast<LPARAM>(colorref(colour)));
  backgrounds_[index(c)] = colour;
}

void Win32View::paintNow(Control c) {
  HWND h = controls_[index(c)];
  if (IsWindowVisible(h)) {
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    return;
  }
  // The window, over the place the hidden control covered.
  RECT place = placeAt(spec(c), dpi_);
  RedrawWindow(window_, &place, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

std::string Win32View::decimalSeparator() const {
  return userDecimalSeparator();
}

void Win32View::endProgram() {
  PostQuitMessage(0);
}

// Between the editor's calls of a long handler: what the thread has pending
// is dispatched but the user's mouse and key input, which stays queued for
// the loop, as if the window were blocked for the whole handler. Of that
// input only a request to close is taken (takeCloseRequest()). A quit
// request found here is put back for the loop that ends on it.
void Win32View::processPending() {
  // Everything below the non-client mouse, between it and the keys, between
  // the keys and the mouse, and above the mouse.
  struct Range {
    UINT first, last;
  };
  static constexpr Range kNoInput[] = {{0, WM_NCMOUSEMOVE - 1},
                                       {WM_NCXBUTTONDBLCLK + 1, WM_KEYFIRST - 1},
                                       {WM_KEYLAST + 1, WM_MOUSEFIRST - 1},
                                       {WM_MOUSELAST + 1, 0xFFFF}};
  MSG message;
  for (const Range& range : kNoInput) {
    while (PeekMessageW(&message, nullptr, range.first, range.last, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  takeCloseRequest();
}

void Win32View::takeCloseRequest() {
  if (takeQueuedClose(window_) && events_) events_->closeRequested();
}

void Win32View::tellCallWaiting(std::chrono::milliseconds waited) {
  if (events_) events_->editorCallWaiting(waited);
}

IMessageFilter* Win32View::messageFilter() const {
  return filterRegistered_ ? closeWatch_.get() : nullptr;
}

// COM's wait during a call to another process runs no timer of ours, but it
// takes the messages sent to the thread: a thread of its own shows the
// window by such a message when the delay has passed.
void Win32View::showAfterDelay(std::chrono::milliseconds delay) {
  cancelDelayedShow();
  delayedShow_ = delay;
  HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!cancel) return;
  showCancel_ = cancel;
  const HWND window = window_;
  const DWORD ms = static_cast<DWORD>(delay.count());
  showThread_ = std::thread([cancel, window, ms] {
    if (WaitForSingleObject(cancel, ms) == WAIT_TIMEOUT && !IsWindowVisible(window))
      ShowWindowAsync(window, SW_SHOWNORMAL);
  });
}

void Win32View::cancelDelayedShow() {
  if (showCancel_) {
    SetEvent(showCancel_);
    if (showThread_.joinable()) showThread_.join();
    CloseHandle(showCancel_);
    showCancel_ = nullptr;
  }
  delayedShow_.reset();
}

std::optional<Control> Win32View::controlAt(POINT client) const {
  HWND h = ChildWindowFromPointEx(window_, client, CWP_SKIPINVISIBLE);
  if (!h || h == window_) return std::nullopt;
  return controlOf(h);
}

void Win32View::holdOnly(Control typeButton) {
  for (Control c : kTypeButtons) typeButtons_[typeSlot(c)]->setHeld(c == typeButton);
}

void Win32View::moveFocus(Control from, bool backwards) {
  const std::vector<Control> chain = tabOrder();
  const auto at = std::find(chain.begin(), chain.end(), from);
  if (at == chain.end()) return;
  const std::size_t n = chain.size();
  std::size_t i = static_cast<std::size_t>(at - chain.begin());
  for (std::size_t step = 1; step < n; ++step) {
    const std::size_t next = backwards ? (i + n - step) % n : (i + step) % n;
    const Control c = chain[next];
    HWND h = controls_[index(c)];
    if (!takesFocus(spec(c).kind) || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
    SetFocus(h);
    // An edit reached from the keyboard has its whole text selected.
    if (spec(c).kind == ControlKind::Edit) SendMessageW(h, EM_SETSEL, 0, -1);
    return;
  }
}

bool Win32View::onMouse(HWND from, UINT message, LPARAM l) {
  ++inputMessages_;
  if (!events_) return false;
  POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  MapWindowPoints(from, window_, &at, 1);
  const std::optional<Control> under = controlAt(at);
  const MouseButton button = buttonOf(message);
  if (isPress(message)) {
    events_->mousePressed(button, under);
    if (message == WM_LBUTTONDBLCLK) {
      if (const std::optional<Control> on = controlOf(from)) events_->doubleClicked(*on);
    }
    return false;
  }
  if (isRelease(message)) {
    // A toggle button that took the left press becomes the one held down
    // when the release comes over it, after the core has seen the release.
    std::optional<Control> hold;
    if (message == WM_LBUTTONUP) {
      if (const std::optional<Control> on = controlOf(from);
          on && spec(*on).kind == ControlKind::ToggleButton) {
        RECT box;
        GetClientRect(from, &box);
        const POINT local{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        if (typeButtons_[typeSlot(*on)]->pressing() && PtInRect(&box, local)) hold = on;
      }
    }
    events_->mouseReleased(button, under);
    if (hold) events_->afterHandlers([this, c = *hold] { holdOnly(c); });
  }
  return false;
}

bool Win32View::onControlMessage(Control c, HWND h, UINT message, WPARAM w, LPARAM l) {
  if (isPress(message) || isRelease(message)) return onMouse(h, message, l);
  const ControlKind kind = spec(c).kind;
  if (message == WM_KEYDOWN || message == WM_KEYUP) ++inputMessages_;
  switch (message) {
    case WM_SETFOCUS:
      lastFocus_ = h;
      return false;
    case WM_GETDLGCODE:
      return false;
    case WM_KEYDOWN:
      if (w == VK_TAB) {
        const bool backwards = GetKeyState(VK_SHIFT) < 0;
        if (events_) {
          events_->afterHandlers([this, c, backwards] { moveFocus(c, backwards); });
        } else {
          moveFocus(c, backwards);
        }
        return true;
      }
      if (kind == ControlKind::PushButton && (w == VK_SPACE || w == VK_RETURN) && events_) {
        const ActivationKey key = w == VK_SPACE ? ActivationKey::Space : ActivationKey::Enter;
        if (!events_->keyActivates(c, key)) {
          swallowedKey_ = w;
          return true;
        }
        // The platform's button answers Space itself; Enter is ours to give.
        if (w == VK_RETURN && (l & (1 << 30)) == 0) events_->clicked(c);
        return w == VK_RETURN;
      }
      return false;
    case WM_KEYUP:
      if (w == VK_TAB) return true;
      if (swallowedKey_ != 0 && w == swallowedKey_) {
        swallowedKey_ = 0;
        return true;
      }
      return kind == ControlKind::PushButton && w == VK_RETURN;
    case WM_CHAR:
      // Tab moves the focus, Enter is no character for a one-line edit.
      if (w == L'\t' || (w == L'\r' && kind == ControlKind::Edit)) return true;
      if (kind == ControlKind::PushButton && (w == L' ' || w == L'\r') && swallowedKey_ != 0)
        return true;
      return false;
    default:
      return false;
  }
}

LRESULT CALLBACK Win32View::controlProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  const auto own = reinterpret_cast<WNDPROC>(GetPropW(window, kOwnProcedure));
  if (message == WM_NCDESTROY) {
    RemovePropW(window, kOwnProcedure);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
  }
  // The view, from the window it belongs to; none once it is going away.
  auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrW(GetParent(window), GWLP_USERDATA));
  const int id = GetDlgCtrlID(window) - kFirstControlId;
  if (view && id >= 0 && id < static_cast<int>(kControlCount) &&
      view->onControlMessage(static_cast<Control>(id), window, message, w, l))
    return 0;
  return own ? CallWindowProcW(own, window, message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK Win32View::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!view) return DefWindowProcW(window, message, w, l);
  return view->onWindowMessage(message, w, l);
}

LRESULT Win32View::onWindowMessage(UINT message, WPARAM w, LPARAM l) {
  if (isPress(message) || isRelease(message)) onMouse(window_, message, l);
  switch (message) {
    case WM_CTLCOLORSTATIC: {
      // Labels: yellow on the window's maroon; the check box's ground too.
      HDC dc = reinterpret_cast<HDC>(w);
      const std::optional<Control> c = controlOf(reinterpret_cast<HWND>(l));
      if (c && spec(*c).kind == ControlKind::Label) SetTextColor(dc, colorref(kYellow));
      SetBkColor(dc, colorref(kWindow.background));
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(background_);
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(w);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED && l != 0 && events_) {
        const std::optional<Control> c = controlOf(reinterpret_cast<HWND>(l));
        if (c && spec(*c).kind == ControlKind::PushButton) events_->clicked(*c);
      }
      return 0;
    case WM_SETTINGCHANGE:
      if (l != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(l)) == L"intl" && events_)
        events_->localeChanged();
      return 0;
    case WM_ACTIVATE:
      // Give the focus back to the control that had it, as a dialog does.
      if (LOWORD(w) != WA_INACTIVE && !HIWORD(w)) {
        if (lastFocus_ && IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_))
          SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The close box, Alt+F4 and the platform's close command all end here.
      // Closing the window ends the program and does nothing else: the core
      // says when (at once, even in the middle of a handler).
      if (events_) {
        events_->closeRequested();
      } else {
        endProgram();
      }
      return 0;
    case WM_TIMER:
      if (w == kCloseWatchTimer) {
        takeCloseRequest();
        return 0;
      }
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or the scale changed: the frame
      // takes the rectangle the platform suggests, the controls their places
      // at the new scale.
      if (const auto* suggested = reinterpret_cast<const RECT*>(l)) {
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      layOut(HIWORD(w));
      return 0;
    case WaitNudge::kMessage:
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

}  // namespace ui::win32
