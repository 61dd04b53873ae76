#pragma once

#include <QPoint>
#include <QString>

#include "behaviour/ViewHarness.h"
#include "ui/qt/QtView.h"

namespace uitest {

// The Qt view whose platform locale is whatever the test says, or the
// environment's, as the program's is, once a test asks for that.
// It also counts the quit requests it posts: QTest runs the posted events
// of every input event it sends, so a request posted from a handler has
// already been taken, outside any loop, by the time a test looks.
class LocaleView : public ui::QtView {
 public:
  QString point = QStringLiteral(".");
  bool environmentLocale = false;
  int quitRequests = 0;
  void endProgram() override {
    ++quitRequests;
    ui::QtView::endProgram();
  }

 protected:
  QString localeDecimalPoint() const override {
    return environmentLocale ? ui::QtView::localeDecimalPoint() : point;
  }
};

// An empty spot of the window, between the grids and the type buttons.
inline constexpr QPoint kEmptySpot(158, 150);

// The Qt view driven as the platform delivers input: mouse events through
// the window, so the implicit grab of a press decides where its release
// goes; keys to the focused widget.
class QtHarness : public ViewHarness {
 public:
  // Drops a quit request that a test left posted, so it cannot end a later
  // test's event loop.
  ~QtHarness() override;
  ui::View& view() override { return view_; }
  LocaleView& qtView() { return view_; }
  ::testing::AssertionResult show() override;
  bool shown(ui::Control c) const override;
  std::optional<ui::Control> focused() const override;
  bool wholeTextSelected(ui::Control edit) const override;
  std::string cell(ui::Control grid, int column, int row) const override;
  bool looksPressed(ui::Control button) const override;
  std::optional<ui::Rgb> background(ui::Control c) const override;
  std::vector<ui::Control> tabChain() const override;
  void press(ui::MouseButton button, std::optional<ui::Control> over) override;
  void release(ui::MouseButton button, std::optional<ui::Control> over) override;
  void doubleClick(ui::Control over) override;
  void type(ui::Control edit, const std::string& text) override;
  void key(ui::Control focusOn, ui::ActivationKey key) override;
  void changeLocale(const std::string& separator) override;
  bool quitRequested() override;
  void requestClose() override;
  void requestCloseLater() override;
  std::optional<std::chrono::milliseconds> delayedShow() const override {
    return view_.delayedShow();
  }

  // The point of the window at a control's centre, or the empty spot.
  QPoint pointOf(std::optional<ui::Control> over) const;

 private:
  LocaleView view_;
};

}  // namespace uitest
