/*
 * Holds a table of strings in a child window and draws it from row top_ down. The constructor
 * makes the window, stores the object in its user data and swaps in procedure(), which passes
 * messages to handle(). Keys, wheel and scroll bar end in scrollTo(), which keeps top_ in range
 * and asks for a repaint; paint() then draws from cells_, metrics_ and top_. A change of row
 * count, metrics or window size runs updateScrollBar() and then scrollTo(), so that the bar and
 * the top row agree again.
 */
#include "ui/win32/StringGrid.h"

#include <windowsx.h>

#include <algorithm>

namespace ui::win32 {
namespace {

constexpr const wchar_t* kClassName = L"ZimbrelStringGrid";

// The function-local static runs the registration on the first call only; later grids reuse the
// class.
void registerClassOnce() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;  // replaced per window at creation
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0;
  }();
  static_cast<void>(registered);
}

}  // namespace

StringGrid::StringGrid(HWND parent, int id, RECT place, int columns, int rows, Metrics metrics)
    : columns_(columns), metrics_(metrics) {
  registerClassOnce();
  cells_.assign(static_cast<std::size_t>(rows),
                std::vector<std::wstring>(static_cast<std::size_t>(columns)));
  // During this call the class still has DefWindowProcW, so the WM_SIZE of creation does not reach
  // handle(); hence the updateScrollBar() at the end.
  handle_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP,
      place.left, place.top, place.right - place.left, place.bottom - place.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StringGrid::procedure));
  updateScrollBar();
}

// The class name is checked before the user data is cast, since a window of another class may keep
// something else there.
StringGrid* StringGrid::from(HWND window) {
  wchar_t name[32] = {};
  if (!window || !GetClassNameW(window, name, 32) || std::wstring_view(name) != kClassName)
    return nullptr;
  return reinterpret_cast<StringGrid*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// A negative count becomes 0. New rows get columns_ cells because cell() and setCell() check a
// column against columns_, not against the row's own size.
void StringGrid::setRowCount(int rows) {
  cells_.resize(static_cast<std::size_t>(std::max(rows, 0)),
                std::vector<std::wstring>(static_cast<std::size_t>(columns_)));
  updateScrollBar();
  scrollTo(top_);
  // Needed even after scrollTo(), which returns without a repaint when top_ stays the same.
  InvalidateRect(handle_, nullptr, TRUE);
}

void StringGrid::setMetrics(Metrics metrics) {
  metrics_ = metrics;
  updateScrollBar();
  scrollTo(top_);
  InvalidateRect(handle_, nullptr, TRUE);
}

// Outside the grid the answer is a shared blank. Otherwise the reference points into cells_, so
// setCell() or setRowCount() can change or invalidate it.
const std::wstring& StringGrid::cell(int column, int row) const {
  static const std::wstring blank;
  if (row < 0 || row >= rowCount() || column < 0 || column >= columns_) return blank;
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void StringGrid::setCell(int column, int row, std::wstring text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columns_) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(text);
  InvalidateRect(handle_, nullptr, TRUE);
}

// N rows need only N - 1 lines between them, hence the line added to the height: at height 99,
// rows of 24 and a line of 1, (99 + 1) / 25 gives 4, where 99 / 25 would give 3. The minimum of 1
// keeps paging moving in a very low window. Row height plus line must not be zero.
int StringGrid::rowsFullyShown() const {
  RECT client;
  GetClientRect(handle_, &client);
  // The line below the last row may fall outside.
  return std::max(
      1, static_cast<int>(client.bottom + metrics_.line) / (metrics_.rowHeight + metrics_.line));
}

void StringGrid::updateScrollBar() {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // The bar's furthest position is nMax - nPage + 1, the same limit as in scrollTo(): 10 rows with
  // 4 shown give 9 - 4 + 1 = 6 = 10 - 4.
  info.nMax = std::max(rowCount() - 1, 0);
  info.nPage = static_cast<UINT>(rowsFullyShown());
  info.nPos = top_;
  // The system hides the bar while every row fits in a page.
  SetScrollInfo(handle_, SB_VERT, &info, TRUE);
}

// Callers may pass positions out of range, such as rowCount() for the end; the clamp brings them
// to the nearest valid top row.
void StringGrid::scrollTo(int top) {
  const int last = std::max(rowCount() - rowsFullyShown(), 0);
  top = std::clamp(top, 0, last);
  if (top == top_) return;
  top_ = top;
  SetScrollPos(handle_, SB_VERT, top_, TRUE);
  InvalidateRect(handle_, nullptr, TRUE);
}

void StringGrid::paint(HDC dc) const {
  RECT client;
  GetClientRect(handle_, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  const HGDIOBJ oldFont =
      SelectObject(dc, font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const HBRUSH lines = GetSysColorBrush(COLOR_BTNFACE);
  const int pitchX = metrics_.columnWidth + metrics_.line;
  const int pitchY = metrics_.rowHeight + metrics_.line;
  for (int r = top_; r < rowCount(); ++r) {
    const int y = (r - top_) * pitchY;
    // Tested on the row's top edge, so a row cut off by the bottom is still drawn.
    if (y >= client.bottom) break;
    for (int c = 0; c < columns_; ++c) {
      const int x = c * pitchX;
      RECT box{x, y, x + metrics_.columnWidth, y + metrics_.rowHeight};
      const std::wstring& text = cell(c, r);
      if (!text.empty()) {
        ExtTextOutW(dc, x + metrics_.inset, y + metrics_.inset, ETO_CLIPPED, &box, text.c_str(),
                    static_cast<UINT>(text.size()), nullptr);
      }
      RECT right{box.right, y, box.right + metrics_.line, y + pitchY};
      FillRect(dc, &right, lines);
    }
    RECT below{0, y + metrics_.rowHeight, columns_ * pitchX, y + pitchY};
    FillRect(dc, &below, lines);
  }
  // The frame belongs to row 0, so it is left out once that row is scrolled away. DrawFocusRect
  // inverts pixels, which relies on the background having been filled afresh above.
  if (GetFocus() == handle_ && rowCount() > 0 && top_ == 0) {
    RECT first{0, 0, metrics_.columnWidth, metrics_.rowHeight};
    DrawFocusRect(dc, &first);
  }
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK StringGrid::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* grid = reinterpret_cast<StringGrid*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!grid) return DefWindowProcW(window, message, w, l);
  return grid->handle(message, w, l);
}

LRESULT StringGrid::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(handle_, &ps);
      paint(dc);
      EndPaint(handle_, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_SETFONT:
      // Only the handle is kept: the sender must keep the font alive until it sets another, as
      // layOut() does.
      font_ = reinterpret_cast<HFONT>(w);
      if (LOWORD(l)) InvalidateRect(handle_, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE:
      updateScrollBar();
      // A taller window can leave top_ too far down: with 10 rows and top_ 6, growing from 4 to 7
      // rows shown moves it to 3.
      scrollTo(top_);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(handle_);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // paint() asks GetFocus() whether to draw the frame, so a focus change needs a repaint.
      InvalidateRect(handle_, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      switch (w) {
        case VK_UP:
          scrollTo(top_ - 1);
          return 0;
        case VK_DOWN:
          scrollTo(top_ + 1);
          return 0;
        case VK_PRIOR:
          scrollTo(top_ - rowsFullyShown());
          return 0;
        case VK_NEXT:
          scrollTo(top_ + rowsFullyShown());
          return 0;
        case VK_HOME:
          scrollTo(0);
          return 0;
        case VK_END:
          scrollTo(rowCount());
          return 0;
        default:
          break;
      }
      break;
    case WM_MOUSEWHEEL:
      // Turning the wheel forward gives a positive delta and moves up: one notch of 120 is three
      // rows.
      scrollTo(top_ - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3);
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      // The thumb's position is read here in 32 bits, as the message itself carries only 16.
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(handle_, SB_VERT, &info);
      switch (LOWORD(w)) {
        case SB_LINEUP:
          scrollTo(top_ - 1);
          break;
        case SB_LINEDOWN:
          scrollTo(top_ + 1);
          break;
        case SB_PAGEUP:
          scrollTo(top_ - rowsFullyShown());
          break;
        case SB_PAGEDOWN:
          scrollTo(top_ + rowsFullyShown());
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          scrollTo(info.nTrackPos);
          break;
        case SB_TOP:
          scrollTo(0);
          break;
        case SB_BOTTOM:
          scrollTo(rowCount());
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_NCDESTROY:
      // From here procedure() and from() no longer reach the object, which outlives its window.
      SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(handle_, message, w, l);
}

}  // namespace ui::win32
