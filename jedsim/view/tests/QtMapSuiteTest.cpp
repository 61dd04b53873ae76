// The map's behaviour suite against the Qt view on the offscreen platform,
// driven by Qt's own input events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "MapFixtures.h"
#include "behaviour/MapHarness.h"
#include "jedsim/view/ViewWindow.h"

namespace jedsim::view::testing {
namespace {

Qt::MouseButton qtButton(MapButton b) {
  switch (b) {
    case MapButton::Left:
      return Qt::LeftButton;
    case MapButton::Middle:
      return Qt::MiddleButton;
    case MapButton::Right:
      return Qt::RightButton;
    case MapButton::Other:
      break;
  }
  return Qt::BackButton;
}

// Rounds to the nearest whole pixel, because the QTest mouse calls take integer points. The
// midpoint of a drag can be fractional: from x 24 to x 51 it is 37.5.
QPoint qpoint(Point p) {
  return LevelView::qpoint(p).toPoint();
}

// Holds the whole window and not just the map, since the counts and the hover text are read from
// the window around it.
class QtMapHarness final : public MapHarness {
 public:
  explicit QtMapHarness(std::shared_ptr<SharedEditor> shared)
      : window_(std::move(shared), "/levels/test-level.json") {
    // A fixed size keeps the window's layout from stretching the map. Less two 24-pixel margins,
    // 448 x 398 leaves 400 x 350, which is 50 pixels a unit for the 8 x 7 level.
    view()->setFixedSize(kViewWidth, kViewHeight);
  }

  MapCore& core() override { return view()->core(); }
  ::testing::AssertionResult show() override {
    window_.show();
    if (!QTest::qWaitForWindowExposed(&window_))
      return ::testing::AssertionFailure() << "window not exposed";
    view()->setFocus();
    // Another size would change the fitted scale and the pixel positions the suite expects, so it
    // is reported here, before a test looks at the map.
    if (view()->size() != QSize(kViewWidth, kViewHeight))
      return ::testing::AssertionFailure()
             << "map of " << view()->width() << " x " << view()->height();
    return ::testing::AssertionSuccess();
  }

  void click(Point at, bool ctrl) override {
    QTest::mouseClick(view(), Qt::LeftButton, modifiers(ctrl), qpoint(at));
  }
  void drag(MapButton button, Point from, Point to, bool ctrl) override {
    QTest::mousePress(view(), qtButton(button), modifiers(ctrl), qpoint(from));
    QTest::mouseMove(view(), qpoint((from + to) / 2));
    QTest::mouseMove(view(), qpoint(to));
    QTest::mouseRelease(view(), qtButton(button), modifiers(ctrl), qpoint(to));
  }
  void wheel(Point at, int notches) override {
    const QPointF p = LevelView::qpoint(at);
    // The notches go in the angle delta, with the pixel delta left null: -2 notches give -2 *
    // kWheelNotch. sendEvent() delivers directly, so the view has handled the wheel when this
    // returns.
    QWheelEvent event(p, view()->mapToGlobal(p), QPoint(),
                      QPoint(0, notches * MapCore::kWheelNotch), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view(), &event);
  }
  void pressFit() override { QTest::keyClick(view(), Qt::Key_F); }
  void hover(Point at) override { QTest::mouseMove(view(), qpoint(at)); }

  Rgba pixel(Point at) override {
    // grab() renders the widget anew on each call, so the colour shows the present state and not
    // an earlier paint.
    const QColor c = view()->grab().toImage().pixelColor(qpoint(at));
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue()), 255};
  }
  std::string countsText() override { return window_.countsText().toStdString(); }
  std::string hoverText() override { return window_.statusBar()->currentMessage().toStdString(); }
  // qWaitFor() processes events between checks, which lets posted refreshes run while the test
  // waits.
  bool waitUntil(const std::function<bool()>& done, int timeoutMs) override {
    return QTest::qWaitFor(done, timeoutMs);
  }

 private:
  LevelView* view() const { return window_.view(); }
  static Qt::KeyboardModifiers modifiers(bool ctrl) {
    return ctrl ? Qt::ControlModifier : Qt::NoModifier;
  }

  ViewWindow window_;
};

}  // namespace

// The tests are defined in MapSuite.cpp and run for the kinds instantiated here. The factory
// builds a new window on each call, so sessions share no view state.
INSTANTIATE_TEST_SUITE_P(Qt, MapBehaviour,
                         ::testing::Values(MapViewKind{"Qt",
                                                       [](std::shared_ptr<SharedEditor> shared) {
                                                         return std::make_unique<QtMapHarness>(
                                                             std::move(shared));
                                                       }}),
                         mapViewKindName);

}  // namespace jedsim::view::testing
