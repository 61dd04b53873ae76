#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui::win32 {

// A display-only string grid of our own drawing: fixed column width and row
// height, one-pixel lines between the cells, a vertical scroll bar when the
// rows do not fit, no editing and no selection. It takes the focus when
// clicked or tabbed to, and shows it by a dotted frame round the first cell.
class StringGrid {
 public:
  // At 96 dots per inch: the lines between the cells, and the text's inset
  // from its cell's top left.
  static constexpr int kLine = 1;
  static constexpr int kInset = 2;

  // The cells' sizes in pixels.
  struct Metrics {
    int columnWidth;
    int rowHeight;
    int line = kLine;
    int inset = kInset;
  };

  // Makes the control as a child of `parent`; the object must outlive it.
  StringGrid(HWND parent, int id, RECT place, int columns, int rows, Metrics metrics);
  StringGrid(const StringGrid&) = delete;
  StringGrid& operator=(const StringGrid&) = delete;

  HWND handle() const { return handle_; }
  // The grid an HWND of this class belongs to, or null.
  static StringGrid* from(HWND window);

  int rowCount() const { return static_cast<int>(cells_.size()); }
  int columnCount() const { return columns_; }
  // New rows are blank; rows past the new count are dropped.
  void setRowCount(int rows);
  const std::wstring& cell(int column, int row) const;
  void setCell(int column, int row, std::wstring text);
  // Draws the cells at other sizes (the display's scale changed).
  void setMetrics(Metrics metrics);
  // The first row shown at the top.
  int topRow() const { return top_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void paint(HDC dc) const;
  int rowsFullyShown() const;
  void scrollTo(int top);
  void updateScrollBar();

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  int columns_;
  Metrics metrics_;
  int top_ = 0;
  std::vector<std::vector<std::wstring>> cells_;
};

}  // namespace ui::win32
