#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../behaviour/ViewHarness.h"
#include "ui/View.h"

namespace uitest {

// A view of plain data, with the platform's own rules for controls modelled
// as the core may rely on them: a left press focuses the control that takes
// focus, a left click (press and release on the same control) clicks a push
// button, holds a toggle button and releases the others of its group, and
// flips a check box; a key on a focused push button clicks it if the core
// lets it. It checks the view contract as it goes: a call for the wrong kind
// of control, a grid cell outside the rows or a maximum set mid-run fails
// the test.
class FakeView : public ui::View, public ViewHarness {
 public:
  FakeView();

  // Every change the core asked to be seen, in order: "text RepButton WAIT",
  // "show PBar", "hide PBar", "maximum 3", "position 1", "paint PBar".
  std::vector<std::string> log;
  int quitRequests = 0;
  // How often the core let the view take its pending messages, and at
  // which of those a close left pending was taken (0: none yet).
  int pumps = 0;
  int closeTakenAtPump = 0;
  // Runs at each pump, after a close pending before it has been seen.
  std::function<void()> onPump;

  // View
  void setEvents(ui::ViewEvents* events) override { events_ = events; }
  std::string text(ui::Control c) const override;
  void setText(ui::Control c, std::string_view text) override;
  void setVisible(ui::Control c, bool visible) override;
  bool checked(ui::Control c) const override;
  void focusWithTextSelected(ui::Control edit) override;
  int gridRowCount(ui::Control grid) const override;
  void setGridRowCount(ui::Control grid, int rows) override;
  void setGridCell(ui::Control grid, int column, int row, std::string_view text) override;
  void clearList(ui::Control list) override;
  void addListItem(ui::Control list, std::string_view text) override;
  int listItemCount(ui::Control list) const override;
  std::string listItem(ui::Control list, int row) const override;
  int progressMaximum(ui::Control bar) const override;
  void setProgressMaximum(ui::Control bar, int maximum) override;
  int progressPosition(ui::Control bar) const override;
  void setProgressPosition(ui::Control bar, int position) override;
  void setBackground(ui::Control c, ui::Rgb colour) override;
  void paintNow(ui::Control c) override;
  std::string decimalSeparator() const override { return separator_; }
  void endProgram() override { ++quitRequests; }
  void processPending() override;
  void showAfterDelay(std::chrono::milliseconds delay) override { delayedShow_ = delay; }
  void cancelDelayedShow() override { delayedShow_.reset(); }

  // ViewHarness
  ui::View& view() override { return *this; }
  ::testing::AssertionResult show() override;
  bool shown(ui::Control c) const override { return at(c).visible; }
  std::optional<ui::Control> focused() const override { return focus_; }
  bool wholeTextSelected(ui::Control edit) const override;
  std::string cell(ui::Control grid, int column, int row) const override;
  bool looksPressed(ui::Control button) const override { return down_ == button; }
  std::optional<ui::Rgb> background(ui::Control c) const override { return at(c).background; }
  // The chain the control table gives, which a view must follow.
  std::vector<ui::Control> tabChain() const override { return ui::tabOrder(); }
  void press(ui::MouseButton button, std::optional<ui::Control> over) override;
  void release(ui::MouseButton button, std::optional<ui::Control> over) override;
  void doubleClick(ui::Control over) override;
  void type(ui::Control edit, const std::string& text) override;
  void key(ui::Control focusOn, ui::ActivationKey key) override;
  void changeLocale(const std::string& separator) override;
  bool quitRequested() override { return quitRequests > 0; }
  void requestClose() override;
  void requestCloseLater() override { closePending_ = true; }
  std::optional<std::chrono::milliseconds> delayedShow() const override { return delayedShow_; }

 private:
  struct State {
    std::string text;
    bool visible = true;
    bool checked = false;
    int rows = 0;
    std::vector<std::string> cells;  // rows * kGridColumns
    std::vector<std::string> items;
    int maximum = 0, position = 0;
    std::optional<ui::Rgb> background;
  };
  State& at(ui::Control c) { return controls_[static_cast<std::size_t>(c)]; }
  const State& at(ui::Control c) const { return controls_[static_cast<std::size_t>(c)]; }
  // Fails the test unless `c` is of `kind`.
  void expectKind(ui::Control c, ui::ControlKind kind, const char* call) const;

  std::array<State, ui::kControlCount> controls_;
  ui::ViewEvents* events_ = nullptr;
  std::optional<ui::Control> focus_, selectedAll_, captured_, down_;
  std::string separator_ = ".";
  std::optional<std::chrono::milliseconds> delayedShow_;
  bool closePending_ = false;
};

}  // namespace uitest
