/*
 * Checks the window's texts: the wording of the counts line, the file name in the title, and the
 * status line under the pointer. The second test is one running sequence, in which each expected
 * text depends on the clicks and changes before it.
 */
#include <gtest/gtest.h>

#include <QStatusBar>
#include <QTest>
#include <string>
#include <vector>

#include "ViewFixtures.h"
#include "jedsim/view/ViewWindow.h"

namespace jedsim::view {
namespace {

TEST(ViewWindow, CountsLine) {
  struct Case {
    int sectors, things, lights;
    const char* text;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {2, 1, 0, "2 sectors, 1 thing, 0 lights selected"},
      {1, 0, 1, "1 sector, 0 things, 1 light selected"},
      {0, 12, 3, "0 sectors, 12 things, 3 lights selected"},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(ViewWindow::countsLine(c.sectors, c.things, c.lights).toStdString(), c.text);
}

TEST(ViewWindow, TitleAndStatusFollowTheView) {
  auto editor = testing::testLevel();
  auto shared = std::make_shared<SharedEditor>(editor);
  ViewWindow window(shared, "/some/where/sample-level.json");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(window.windowTitle().contains("sample-level.json"));
  EXPECT_FALSE(window.windowTitle().contains("/some/where"));
  // The test level starts with sector 1 multiselected.
  EXPECT_EQ(window.countsText().toStdString(), "1 sector, 0 things, 0 lights selected");

  LevelView* view = window.view();
  view->setFrameInterval(0);
  auto at = [&](double x, double y) { return view->toWidget(QPointF(x, y)).toPoint(); };
  // A plain click replaces the whole selection, so thing 0 comes in and sector 1 drops out.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(1, 1));
  EXPECT_EQ(window.countsText().toStdString(), "0 sectors, 1 thing, 0 lights selected");

  // A change made by the tool shows too.
  host::JedApp app{host::Object(editor->application())};
  app.ClearMultiselection(3);
  // The refresh after a tool's change is delivered as an event, so the text is read only after
  // events have run.
  QApplication::processEvents();
  EXPECT_EQ(window.countsText().toStdString(), "0 sectors, 0 things, 0 lights selected");

  QTest::mouseMove(view, at(3, 3));
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "light 0");
  // X 3 lies between sector 2, which ends at 2, and sector 3, which starts at 5, so the earlier
  // message must go.
  QTest::mouseMove(view, at(3, 6));
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
}

}  // namespace
}  // namespace jedsim::view
