/*
 * Stands in for a real window with plain in-memory state, one State for each control, filled from
 * the control table. Calls from the core read or change that state, and many check that the
 * control is of a fitting kind. The user's actions change the same state and are reported, within
 * the same call, to the events object if there is one. The log keeps the order of progress bar
 * changes, paints and RepButton texts, so that tests can compare it. A close request left pending
 * is taken by processPending.
 */
#include "FakeView.h"

#include <utility>

namespace uitest {
namespace {

using ui::Control;
using ui::ControlKind;

// The kinds that take the focus when pressed. A press on any other kind, such as a toggle button,
// leaves the focus where it was.
bool takesFocus(Control c) {
  switch (ui::spec(c).kind) {
    case ControlKind::PushButton:
    case ControlKind::Edit:
    case ControlKind::CheckBox:
    case ControlKind::Grid:
      return true;
    default:
      return false;
  }
}

}  // namespace

FakeView::FakeView() {
  for (const ui::ControlSpec& c : ui::kControls) {
    State& s = at(c.id);
    s.text = c.text;
    s.visible = c.visible;
    s.checked = c.checked;
    if (c.kind == ControlKind::Grid) {
      s.rows = ui::kGridStartRows;
      s.cells.assign(static_cast<std::size_t>(s.rows * ui::kGridColumns), "");
    }
    if (c.kind == ControlKind::ProgressBar) s.maximum = ui::kProgressStartMaximum;
  }
}

// A wrong kind fails the test but does not stop the call, which goes on to use the control's
// state.
void FakeView::expectKind(Control c, ControlKind kind, const char* call) const {
  EXPECT_EQ(ui::spec(c).kind, kind) << call << " on " << ui::spec(c).name;
}

std::string FakeView::text(Control c) const {
  const ControlKind kind = ui::spec(c).kind;
  EXPECT_TRUE(kind == ControlKind::Label || kind == ControlKind::PushButton ||
              kind == ControlKind::Edit)
      << "text of " << ui::spec(c).name;
  return at(c).text;
}

void FakeView::setText(Control c, std::string_view text) {
  static_cast<void>(this->text(c));  // the same kinds
  at(c).text = std::string(text);
  if (c == Control::RepButton) log.push_back("text RepButton " + at(c).text);
}

void FakeView::setVisible(Control c, bool visible) {
  at(c).visible = visible;
  // Logged on each call, even when the visibility does not change.
  if (c == Control::PBar) log.push_back(visible ? "show PBar" : "hide PBar");
}

bool FakeView::checked(Control c) const {
  const ControlKind kind = ui::spec(c).kind;
  EXPECT_TRUE(kind == ControlKind::CheckBox || kind == ControlKind::ToggleButton)
      << "checked of " << ui::spec(c).name;
  return at(c).checked;
}

void FakeView::focusWithTextSelected(Control edit) {
  expectKind(edit, ControlKind::Edit, "focusWithTextSelected");
  focus_ = edit;
  selectedAll_ = edit;
}

int FakeView::gridRowCount(Control grid) const {
  expectKind(grid, ControlKind::Grid, "gridRowCount");
  return at(grid).rows;
}

void FakeView::setGridRowCount(Control grid, int rows) {
  expectKind(grid, ControlKind::Grid, "setGridRowCount");
  State& s = at(grid);
  EXPECT_GE(rows, s.rows) << "rows are only ever added";
  s.rows = rows;
  // Cells are stored row by row, so added rows go at the end as empty cells and the existing ones
  // keep their place.
  s.cells.resize(static_cast<std::size_t>(rows * ui::kGridColumns));
}

void FakeView::setGridCell(Control grid, int column, int row, std::string_view text) {
  expectKind(grid, ControlKind::Grid, "setGridCell");
  State& s = at(grid);
  const bool inside = column >= 0 && column < ui::kGridColumns && row >= 0 && row < s.rows;
  EXPECT_TRUE(inside) << "cell " << column << "," << row << " of " << s.rows << " rows";
  // A cell outside the grid fails the test and is not written, as its index could fall outside the
  // vector or on another row's cell.
  if (inside) s.cells[static_cast<std::size_t>(row * ui::kGridColumns + column)] = text;
}

std::string FakeView::cell(Control grid, int column, int row) const {
  const State& s = at(grid);
  // Unlike setGridCell, reading outside the grid gives an empty text without failing the test.
  if (column < 0 || column >= ui::kGridColumns || row < 0 || row >= s.rows) return {};
  return s.cells[static_cast<std::size_t>(row * ui::kGridColumns + column)];
}

void FakeView::clearList(Control list) {
  expectKind(list, ControlKind::ListBox, "clearList");
  at(list).items.clear();
}

void FakeView::addListItem(Control list, std::string_view text) {
  expectKind(list, ControlKind::ListBox, "addListItem");
  at(list).items.emplace_back(text);
}

int FakeView::listItemCount(Control list) const {
  expectKind(list, ControlKind::ListBox, "listItemCount");
  return static_cast<int>(at(list).items.size());
}

std::string FakeView::listItem(Control list, int row) const {
  expectKind(list, ControlKind::ListBox, "listItem");
  const auto& items = at(list).items;
  return row >= 0 && static_cast<std::size_t>(row) < items.size()
             ? items[static_cast<std::size_t>(row)]
             : std::string();
}

int FakeView::progressMaximum(Control bar) const {
  expectKind(bar, ControlKind::ProgressBar, "progressMaximum");
  return at(bar).maximum;
}

void FakeView::setProgressMaximum(Control bar, int maximum) {
  expectKind(bar, ControlKind::ProgressBar, "setProgressMaximum");
  EXPECT_EQ(at(bar).position, 0) << "the maximum is set while the position is 0";
  at(bar).maximum = maximum;
  log.push_back("maximum " + std::to_string(maximum));
}

int FakeView::progressPosition(Control bar) const {
  expectKind(bar, ControlKind::ProgressBar, "progressPosition");
  return at(bar).position;
}

void FakeView::setProgressPosition(Control bar, int position) {
  expectKind(bar, ControlKind::ProgressBar, "setProgressPosition");
  // Both ends are allowed, 0 and the maximum. A position outside them fails the test but is still
  // stored and logged.
  EXPECT_GE(position, 0);
  EXPECT_LE(position, at(bar).maximum);
  at(bar).position = position;
  log.push_back("position " + std::to_string(position));
}

void FakeView::setBackground(Control c, ui::Rgb colour) {
  at(c).background = colour;
}

void FakeView::paintNow(Control c) {
  log.push_back(std::string("paint ") + ui::spec(c).name);
}

::testing::AssertionResult FakeView::show() {
  return ::testing::AssertionSuccess();
}

bool FakeView::wholeTextSelected(Control edit) const {
  // setText leaves the selection mark alone, so an edit emptied after being selected must be ruled
  // out here.
  return selectedAll_ == edit && !at(edit).text.empty();
}

void FakeView::press(ui::MouseButton button, std::optional<Control> over) {
  // Reported before the fake changes its own state, so a handler run from here still finds the old
  // focus and selection.
  if (events_) events_->mousePressed(button, over);
  if (button != ui::MouseButton::Left) return;
  // Remembered for the release, which acts only when it comes over the same control.
  captured_ = over;
  if (!over) return;
  if (ui::spec(*over).kind == ControlKind::PushButton) down_ = over;
  if (takesFocus(*over)) {
    focus_ = over;
    selectedAll_.reset();
  }
}

void FakeView::release(ui::MouseButton button, std::optional<Control> over) {
  if (events_) events_->mouseReleased(button, over);
  if (button != ui::MouseButton::Left) return;
  // The capture and the pressed look are cleared before any click is reported, so a click handler
  // finds the button up again.
  const std::optional<Control> pressed = std::exchange(captured_, std::nullopt);
  down_.reset();
  // A press on one control released over another does nothing more, nor does a press that began on
  // a bare spot.
  if (!pressed || pressed != over) return;
  switch (ui::spec(*pressed).kind) {
    case ControlKind::PushButton:
      if (events_) events_->clicked(*pressed);
      break;
    case ControlKind::ToggleButton:
      // Checks the pressed button and clears the others, so pressing the one already checked
      // leaves it checked.
      for (Control b : ui::kTypeButtons) at(b).checked = b == *pressed;
      break;
    case ControlKind::CheckBox:
      at(*pressed).checked = !at(*pressed).checked;
      break;
    default:
      break;
  }
}

// The double click is reported between the second press and its release. Both releases count as
// clicks, so a push button is clicked twice.
void FakeView::doubleClick(Control over) {
  press(ui::MouseButton::Left, over);
  release(ui::MouseButton::Left, over);
  press(ui::MouseButton::Left, over);
  if (events_) events_->doubleClicked(over);
  release(ui::MouseButton::Left, over);
}

// Puts the whole text in place at once and reports no event to the core.
void FakeView::type(Control edit, const std::string& text) {
  expectKind(edit, ControlKind::Edit, "type");
  focus_ = edit;
  selectedAll_.reset();
  at(edit).text = text;
}

// The focus moves whatever the kind of control, but only a push button can be clicked, and only if
// the events object accepts the key for it.
void FakeView::key(Control focusOn, ui::ActivationKey key) {
  focus_ = focusOn;
  if (ui::spec(focusOn).kind == ControlKind::PushButton && events_ &&
      events_->keyActivates(focusOn, key)) {
    events_->clicked(focusOn);
  }
}

void FakeView::processPending() {
  ++pumps;
  // Taken before onPump runs, so a close that the hook leaves pending waits for the next call.
  const bool close = std::exchange(closePending_, false);
  if (onPump) onPump();
  if (!close) return;
  // Pumps count from 1, as the counter is raised on entry. The number is stored before the
  // request, so it is already set while the close is handled.
  closeTakenAtPump = pumps;
  requestClose();
}

void FakeView::requestClose() {
  if (events_) events_->closeRequested();
}

void FakeView::changeLocale(const std::string& separator) {
  // Stored before the event, so a handler that asks for the separator gets the new one.
  separator_ = separator;
  if (events_) events_->localeChanged();
}

}  // namespace uitest
