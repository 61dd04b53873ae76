/*
 * Drives the form against a test editor and checks what a snapshot of the editor's selection
 * leaves in the grids, labels, adjoin lists and counters, then what a run of RepButton does. Tests
 * fill the editor, select items by map mode (0 sectors, 3 things, 5 lights) and call FormCreate,
 * which takes the first snapshot; RefreshButtonClick takes another. Results are read from the
 * widgets, from w.state and from the recorded calls, and error reports from w.dialogs.boxes.
 * Failures are set by call number, so a change in the number or order of editor calls moves them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QWindow>
#include <QtTest/QTest>

#include "EditorWindow.h"
#include "ui/qt/TypeButton.h"

namespace {

using uitest::cellText;
using uitest::EditorWindow;

// Flattens the grid row by row, so the cell at row r and column c is entry r * 3 + c. Nine rows
// give 27 entries.
std::vector<QString> cells(const QTableWidget* grid) {
  std::vector<QString> out;
  for (int r = 0; r < grid->rowCount(); ++r) {
    for (int c = 0; c < 3; ++c) out.push_back(cellText(grid, r, c));
  }
  return out;
}

std::vector<std::pair<int, int>> pairs(const ui::TForm1& f) {
  std::vector<std::pair<int, int>> out;
  // The two lists are parallel, one entry in each per pair, so their lengths must agree. EXPECT is
  // needed here because a fatal ASSERT works only in a function that returns void.
  EXPECT_EQ(f.AdjoinSCList->count(), f.AdjoinSFList->count());
  for (int i = 0; i < f.adjoinPairCount(); ++i) {
    const engine::AdjoinPair p = f.adjoinPair(i);
    // The first number is a position in the selection, not a sector number; the second is the
    // surface within that sector.
    out.emplace_back(p.position, p.surface);
  }
  return out;
}

TEST(Snapshot, GridRowsGrowWithEveryCompletedRowAndAreNeverRemoved) {
  EditorWindow w;
  w.addSectors(6);
  w.selectAll(0, {5, 4, 3, 2, 1, 0});
  w.form->FormCreate();
  ASSERT_TRUE(w.dialogs.boxes.empty());
  // A grid starts with three rows and gains one for each row filled: six sectors fill two, so 3 +
  // 2 = 5. Each refresh adds two more to the rows already there, giving 7 and then 9.
  EXPECT_EQ(w.form->SGrid->rowCount(), 5);
  const std::vector<QString> five = {"5", "4", "3", "2", "1", "0", "", "",
                                     "",  "",  "",  "",  "",  "",  ""};
  EXPECT_EQ(cells(w.form->SGrid), five);
  w.form->RefreshButtonClick();
  EXPECT_EQ(w.form->SGrid->rowCount(), 7);
  w.form->RefreshButtonClick();
  EXPECT_EQ(w.form->SGrid->rowCount(), 9);
  std::vector<QString> nine = five;
  // The new entries are empty strings, which is what the added rows must show.
  nine.resize(27);
  EXPECT_EQ(cells(w.form->SGrid), nine);
  // Fewer items later: the old numbers are blanked, the rows stay.
  w.editor->clearSelection(0);
  w.selectAll(0, {2});
  w.form->RefreshButtonClick();
  EXPECT_EQ(w.form->SGrid->rowCount(), 9);
  std::vector<QString> one(27);
  one[0] = "2";
  EXPECT_EQ(cells(w.form->SGrid), one);
}

TEST(Snapshot, FourThingsFillOneRowAndStartTheNext) {
  EditorWindow w;
  w.addThings(5);
  w.selectAll(3, {3, 1, 0, 4});
  w.form->FormCreate();
  // Four things fill one row, so 3 + 1 = 4 rows, and the fourth number goes to row 1, column 0.
  EXPECT_EQ(w.form->TGrid->rowCount(), 4);
  const std::vector<QString> expected = {"3", "1", "0", "4", "", "", "", "", "", "", "", ""};
  EXPECT_EQ(cells(w.form->TGrid), expected);
  EXPECT_EQ(w.state.NumTH, 4);
}

TEST(Snapshot, LabelsCountEachKind) {
  struct Case {
    int sectors, things, lights;
    const char *sectorText, *thingText, *lightText;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0, "0 SECTORS", "0 THINGS", "0 LIGHTS"},
      {1, 1, 1, "1 SECTOR", "1 THING", "1 LIGHT"},
      {2, 3, 12, "2 SECTORS", "3 THINGS", "12 LIGHTS"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectorText);
    // A fresh window for each case, because rows and counts from an earlier snapshot would carry
    // over.
    EditorWindow w;
    w.addSectors(c.sectors, 1);
    w.addThings(c.things);
    w.addLights(c.lights);
    for (int i = 0; i < c.sectors; ++i) w.editor->select(0, i);
    for (int i = 0; i < c.things; ++i) w.editor->select(3, i);
    for (int i = 0; i < c.lights; ++i) w.editor->select(5, i);
    w.form->FormCreate();
    EXPECT_EQ(w.form->SectorText->text(), c.sectorText);
    EXPECT_EQ(w.form->ThingText->text(), c.thingText);
    EXPECT_EQ(w.form->LightText->text(), c.lightText);
    EXPECT_EQ(w.state.NumSC, c.sectors);
    EXPECT_EQ(w.state.NumTH, c.things);
    EXPECT_EQ(w.state.NumLT, c.lights);
    // Lights are read last, so the editor is left in their mode, even when nothing is selected.
    EXPECT_EQ(w.editor->mapMode(), 5);
  }
}

TEST(Snapshot, AdjoinPairsNameSelectionPositionsOfSurfacesAdjoinedToSelectedSectors) {
  struct Case {
    const char* what;
    std::vector<int> selected;
    // For the selection {1, 0}, position 0 is sector 1: its wall 0 meets sector 0, which gives {0,
    // 0}, and its wall 1 meets the unselected sector 2, which gives nothing. Position 1 is sector
    // 0, whose wall 2 meets sector 1, which gives {1, 2}.
    std::vector<std::pair<int, int>> expected;
  };
  // Sector 0 wall 2 meets sector 1 wall 0; sector 1 wall 1 meets sector 2 wall 3.
  // clang-format off
  const Case cases[] = {
      {"both of one wall, in selection order", {1, 0}, {{0, 0}, {1, 2}}},
      {"all three", {0, 1, 2}, {{0, 2}, {1, 0}, {1, 1}, {2, 3}}},
      {"only adjoined to an unselected sector", {2}, {}},
      {"neighbours not selected", {0, 2}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorWindow w;
    w.addSectors(3);
    // Sets the adjoin on both sides, so when both sectors are selected one call here yields two
    // pairs.
    w.adjoin(0, 2, 1, 0);
    w.adjoin(1, 1, 2, 3);
    for (int s : c.selected) w.editor->select(0, s);
    w.form->FormCreate();
    EXPECT_EQ(pairs(*w.form), c.expected);
    EXPECT_TRUE(w.form->AdjoinSCList->isHidden());
  }
}

TEST(Snapshot, CallsInTheirFixedOrder) {
  EditorWindow w;
  w.addSectors(3, 2);
  w.adjoin(0, 1, 2, 0);  // sector 2 is not selected
  w.adjoin(0, 0, 1, 1);
  w.addThings(2);
  w.addLights(1);
  w.selectAll(0, {1, 0});
  w.selectAll(3, {1});
  w.selectAll(5, {0});
  w.form->FormCreate();
  ASSERT_TRUE(w.dialogs.boxes.empty());
  // Recording starts after FormCreate, so the list holds the calls of one refresh only.
  w.startRecording();
  w.form->RefreshButtonClick();
  // The sector numbers are all read first, then the walls are visited sector by sector.
  // FindSelectedSC is asked only for a wall that has an adjoin, so an open wall goes straight on
  // to the next surface.
  const std::vector<std::string> expected = {
      "JedApp.MapMode=0", "JedApp.NMultiSelected(0)", "JedApp.GetSelectedSC(0)",
      "JedApp.GetSelectedSC(1)",
      // position 0: sector 1, wall 0 open, wall 1 to sector 0
      "JedApp.GetSelectedSC(0)", "JedApp.Level", "JedLevel.GetSector(1)", "JedSector.NSurfaces",
      "JedSector.GetSurface(0)", "JedSurface.GetAdjoinSC", "JedSector.GetSurface(1)",
      "JedSurface.GetAdjoinSC", "JedApp.FindSelectedSC(0)",
      // position 1: sector 0, wall 0 to sector 1, wall 1 to unselected sector 2
      "JedApp.GetSelectedSC(1)", "JedApp.Level", "JedLevel.GetSector(0)", "JedSector.NSurfaces",
      "JedSector.GetSurface(0)", "JedSurface.GetAdjoinSC", "JedApp.FindSelectedSC(1)",
      "JedSector.GetSurface(1)", "JedSurface.GetAdjoinSC", "JedApp.FindSelectedSC(2)",
      "JedApp.MapMode=3", "JedApp.NMultiSelected(3)", "JedApp.GetSelectedTH(0)", "JedApp.MapMode=5",
      "JedApp.NMultiSelected(5)", "JedApp.GetSelectedLT(0)"};
  EXPECT_EQ(w.calls(), expected);
  // Sector 0's wall 1 leads to the unselected sector 2: it costs a FindSelectedSC call but adds no
  // pair.
  EXPECT_EQ(pairs(*w.form), (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  EXPECT_EQ(w.editor->mapMode(), 5);
}

TEST(Snapshot, ClearButtonsClearTheirModesThenTakeASnapshot) {
  struct Case {
    const char* button;
    // The calls that must come first, in this order. Empty for RefreshButton, which goes straight
    // to the snapshot.
    std::vector<std::string> clears;
    // The counts expected after the click, from a start of one selected item of each kind.
    int sectors, things, lights;
  };
  // clang-format off
  const Case cases[] = {
      {"ClearSCMultiButton", {"JedApp.ClearMultiselection(0)"}, 0, 1, 1},
      {"ClearTHMultiButton", {"JedApp.ClearMultiselection(3)"}, 1, 0, 1},
      {"ClearLTMultiButton", {"JedApp.ClearMultiselection(5)"}, 1, 1, 0},
      {"ClearAllButton",
       {"JedApp.ClearMultiselection(0)", "JedApp.ClearMultiselection(1)", "JedApp.ClearMultiselection(2)",
        "JedApp.ClearMultiselection(3)", "JedApp.ClearMultiselection(4)", "JedApp.ClearMultiselection(5)",
        "JedApp.ClearMultiselection(6)"},
       0, 0, 0},
      {"RefreshButton", {}, 1, 1, 1},
  };
  // clang-format on
  for (bool keyboard : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.button) + (keyboard ? " by Space" : " by mouse"));
      EditorWindow w;
      w.addSectors(1);
      w.addThings(1);
      w.addLights(1);
      w.selectAll(0, {0});
      w.selectAll(3, {0});
      w.selectAll(5, {0});
      w.selectAll(1, {0});  // a surface: only ClearAll clears that mode
      w.form->FormCreate();
      w.form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
      auto* button = w.form->findChild<QPushButton*>(c.button);
      ASSERT_NE(button, nullptr);
      w.startRecording();
      if (keyboard) {
        // Key events go through focus, which needs an active window, so the window is activated
        // and waited for before the button takes the focus.
        QApplication::setActiveWindow(w.form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
      } else {
        // The click goes to the native window at the button's place, so Qt finds the widget under
        // it as it would for a real mouse.
        QTest::mouseClick(w.form->windowHandle(), Qt::LeftButton, {}, uitest::inWindow(button));
      }
      const std::vector<std::string> calls = w.calls();
      // One call more than the clears must exist, or the index used below would be out of range.
      ASSERT_GE(calls.size(), c.clears.size() + 1);
      EXPECT_EQ(std::vector<std::string>(calls.begin(),
                                         calls.begin() + static_cast<long>(c.clears.size())),
                c.clears);
      // The snapshot's first call, so it follows directly on the last clear.
      EXPECT_EQ(calls[c.clears.size()], "JedApp.MapMode=0");
      EXPECT_EQ(w.state.NumSC, c.sectors);
      EXPECT_EQ(w.state.NumTH, c.things);
      EXPECT_EQ(w.state.NumLT, c.lights);
      EXPECT_EQ(w.editor->selection(1).empty(), std::string(c.button) == "ClearAllButton");
      EXPECT_TRUE(w.dialogs.boxes.empty());
    }
  }
}

TEST(Snapshot, RotateOptionFollowsThingsOnlyWhenALayoutIsApplied) {
  EditorWindow w;
  w.addThings(2);
  w.form->FormCreate();
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
  // Also checks on every use that the box and its text are hidden or shown together.
  auto rotateShown = [&] {
    EXPECT_EQ(w.form->RotateCheckBox->isHidden(), w.form->RotateText->isHidden());
    return !w.form->RotateCheckBox->isHidden();
  };
  EXPECT_FALSE(rotateShown());  // linear at start
  // Clicking ArcButton again while it is already checked still applies the layout, which the
  // second use below depends on.
  auto releaseOnArc = [&] {
    QTest::mouseClick(w.form->windowHandle(), Qt::LeftButton, {},
                      uitest::inWindow(w.form->ArcButton));
  };
  releaseOnArc();
  EXPECT_FALSE(rotateShown());  // circular, but no things yet
  w.selectAll(3, {0, 1});
  w.form->RefreshButtonClick();
  EXPECT_EQ(w.state.NumTH, 2);
  EXPECT_FALSE(rotateShown());  // a snapshot leaves it alone
  releaseOnArc();
  EXPECT_TRUE(rotateShown());
  w.form->ClearTHMultiButtonClick();
  EXPECT_EQ(w.state.NumTH, 0);
  EXPECT_TRUE(rotateShown());  // stays until a layout is applied again
  // The toolkit does not press a button for a right click, yet the layout is applied: the option
  // is hidden because this one is not circular.
  QTest::mouseClick(w.form->windowHandle(), Qt::RightButton, {},
                    uitest::inWindow(w.form->GridButton));
  EXPECT_FALSE(rotateShown());
  // The engine reads the option whether it shows or not.
  EXPECT_TRUE(w.form->rotateThingsChecked());
  w.form->RotateCheckBox->setChecked(false);
  EXPECT_FALSE(w.form->rotateThingsChecked());
}

TEST(Snapshot, HostFailureShowsOneReportAndLeavesThePartialSnapshot) {
  EditorWindow w;
  w.addSectors(1, 1);
  w.addThings(1);
  w.addLights(1);
  w.selectAll(0, {0});
  w.selectAll(3, {0});
  w.selectAll(5, {0});
  w.form->FormCreate();
  w.form->show();
  ASSERT_EQ(w.state.NumLT, 1);
  // With the sectors now unselected the refresh makes MapMode and
  // NMultiSelected for sectors, the same two for things, then asks for the
  // thing's number: that fifth call fails.
  w.editor->clearSelection(0);
  w.editor->setFailAt(w.editor->callCount() + 5);
  w.form->RefreshButtonClick();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  const std::string& text = w.dialogs.boxes[0].text;
  EXPECT_NE(text.find("GetSelectedTH"), std::string::npos) << text;
  // This and the next check together ask for exactly one full stop at the end.
  EXPECT_EQ(text.back(), '.');
  EXPECT_NE(text.substr(text.size() - 2), "..");
  EXPECT_EQ(w.state.NumSC, 0);
  EXPECT_EQ(w.form->SectorText->text(), "0 SECTORS");
  EXPECT_EQ(w.state.NumTH, 1);  // counted before the failing call
  EXPECT_EQ(w.form->ThingText->text(), "1 THING");
  EXPECT_EQ(cellText(w.form->TGrid, 0, 0), "");  // blanked before it
  // The counter is already back to zero, while the label and grid below still show the previous
  // snapshot.
  EXPECT_EQ(w.state.NumLT, 0);
  EXPECT_EQ(w.form->LightText->text(), "1 LIGHT");  // not reached: the last snapshot's
  EXPECT_EQ(cellText(w.form->LGrid, 0, 0), "0");
  EXPECT_TRUE(w.form->isVisible());
  EXPECT_FALSE(w.form->ending());
  // The window still works.
  w.form->RefreshButtonClick();
  // Still one box: the failure was set for a single call, so this refresh runs through and counts
  // the light again.
  EXPECT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.state.NumLT, 1);
}

TEST(Create, ALinearRunCopiesThenDoneEndsTheProgram) {
  EditorWindow w;
  w.addThings(1);
  w.selectAll(3, {0});
  w.form->FormCreate();
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
  w.form->N1Box->setText("3");
  w.form->XC1->setText("64");
  // The same click is used twice: the first starts the run, the second, on the DONE caption, ends
  // the program.
  auto release = [&] {
    QTest::mouseClick(w.form->windowHandle(), Qt::LeftButton, {},
                      uitest::inWindow(w.form->RepButton));
  };
  release();
  ASSERT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.boxes[0].text;
  EXPECT_EQ(w.form->RepButton->text(), "DONE");
  EXPECT_TRUE(w.form->PBar->isHidden());
  // The maximum is the full number asked for, 3, while the value stops at 2, which matches the two
  // things added.
  EXPECT_EQ(w.form->PBar->maximum(), 3);
  EXPECT_EQ(w.form->PBar->value(), 2);
  // The number of copies includes the original: 3 gives two new things, at 64 and 128 along the
  // first axis, not three.
  ASSERT_EQ(w.editor->things().size(), 3u);
  EXPECT_EQ(w.editor->things()[2].position[0], 128.0);
  EXPECT_FALSE(w.form->ending());
  release();
  EXPECT_TRUE(w.form->ending());
  // The second click ends the program without copying again.
  EXPECT_EQ(w.editor->things().size(), 3u);
}

TEST(Create, AFailedRunLeavesWaitAndTheButtonDead) {
  EditorWindow w;
  w.addThings(1);
  w.selectAll(3, {0});
  w.form->FormCreate();
  w.form->N1Box->setText("2");
  // Counted from here, the third editor call fails, which falls within the run started on the next
  // line.
  w.editor->setFailAt(w.editor->callCount() + 3);
  w.form->RepButtonMouseUp();
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  EXPECT_EQ(w.form->RepButton->text(), "WAIT");
  EXPECT_FALSE(w.form->PBar->isHidden());
  // Taken after the failure, to prove that another release does not reach the editor, opens no
  // second report and does not end the program.
  const long calls = w.editor->callCount();
  w.form->RepButtonMouseUp();
  EXPECT_EQ(w.editor->callCount(), calls);
  EXPECT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_FALSE(w.form->ending());
}

}  // namespace
