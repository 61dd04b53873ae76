// The multiselection snapshot and the clear and refresh commands, for any
// view.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "World.h"

namespace uitest {
namespace {

using ui::Control;

// The sector grid has three columns and starts with three rows. Six sectors complete two rows, and
// each completed row appends one, so the first snapshot ends with 5 rows, the second with 7 and
// the third with 9. The growth adds up because a snapshot blanks the old cells but keeps their
// rows.
TEST_P(Behaviour, GridRowsGrowWithEveryCompletedRowAndAreNeverRemoved) {
  World w = world();
  w.addSectors(6);
  // Selected in falling order, so the cells prove that the grid follows the order of selection and
  // not the sector numbers.
  w.selectAll(0, {5, 4, 3, 2, 1, 0});
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(w.dialogs.boxes.empty());
  EXPECT_EQ(w.harness->view().gridRowCount(Control::SGrid), 5);
  const std::vector<std::string> five = {"5", "4", "3", "2", "1", "0", "", "",
                                         "",  "",  "",  "",  "",  "",  ""};
  EXPECT_EQ(w.cells(Control::SGrid), five);
  w.click(Control::RefreshButton);
  EXPECT_EQ(w.harness->view().gridRowCount(Control::SGrid), 7);
  w.click(Control::RefreshButton);
  std::vector<std::string> nine = five;
  // Pads with empty strings to 9 rows of 3 cells; the numbers themselves still start at the first
  // cell.
  nine.resize(27);
  EXPECT_EQ(w.cells(Control::SGrid), nine);
  // Fewer items later: the old numbers are blanked, the rows stay.
  w.editor->clearSelection(0);
  // A single item completes no row, so the grid stays at 27 cells.
  w.selectAll(0, {2});
  w.click(Control::RefreshButton);
  std::vector<std::string> one(27);
  one[0] = "2";
  EXPECT_EQ(w.cells(Control::SGrid), one);
}

// The third item completes the first row and appends a fourth one, which gives 12 cells; the
// fourth item then starts the second row. Thing 2 is not selected and must not appear.
TEST_P(Behaviour, FourThingsFillOneRowAndStartTheNext) {
  World w = world();
  w.addThings(5);
  w.selectAll(3, {3, 1, 0, 4});
  w.form->FormCreate();
  const std::vector<std::string> expected = {"3", "1", "0", "4", "", "", "", "", "", "", "", ""};
  EXPECT_EQ(w.cells(Control::TGrid), expected);
  EXPECT_EQ(w.state.NumTH, 4);
}

// Only a count of exactly 1 takes the singular; 0 takes the plural. The three kinds use different
// counts in the last case, so a label fed from the wrong kind would show.
TEST_P(Behaviour, LabelsCountEachKind) {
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
    World w = world();
    w.addSectors(c.sectors, 1);
    w.addThings(c.things);
    w.addLights(c.lights);
    // The first argument is the map mode whose selection is changed: 0 for sectors, 3 for things
    // and 5 for lights.
    for (int i = 0; i < c.sectors; ++i) w.editor->select(0, i);
    for (int i = 0; i < c.things; ++i) w.editor->select(3, i);
    for (int i = 0; i < c.lights; ++i) w.editor->select(5, i);
    w.form->FormCreate();
    EXPECT_EQ(w.text(Control::SectorText), c.sectorText);
    EXPECT_EQ(w.text(Control::ThingText), c.thingText);
    EXPECT_EQ(w.text(Control::LightText), c.lightText);
    EXPECT_EQ(w.state.NumSC, c.sectors);
    EXPECT_EQ(w.state.NumTH, c.things);
    EXPECT_EQ(w.state.NumLT, c.lights);
    EXPECT_EQ(w.editor->mapMode(), 5);
  }
}

// A pair holds a sector's position in the selection and the number of its surface. With {1, 0}
// selected, sector 1 is at position 0 and its wall 0 gives {0, 0}, while sector 0 is at position 1
// and its wall 2 gives {1, 2}. A wall between two selected sectors is thus listed once from each
// side, and one that leads to an unselected sector is left out.
TEST_P(Behaviour, AdjoinPairsNameSelectionPositionsOfSurfacesAdjoinedToSelectedSectors) {
  struct Case {
    const char* what;
    std::vector<int> selected;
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
    World w = world();
    w.addSectors(3);
    w.adjoin(0, 2, 1, 0);
    w.adjoin(1, 1, 2, 3);
    for (int s : c.selected) w.editor->select(0, s);
    w.form->FormCreate();
    EXPECT_EQ(w.pairs(), c.expected);
    EXPECT_FALSE(w.shown(Control::AdjoinSCList));
  }
}

// Pins the exact sequence of editor calls. The mode is set before each count, the sector numbers
// are all read before any surface is looked at, and an open wall causes no FindSelectedSC call.
TEST_P(Behaviour, SnapshotCallsInTheirFixedOrder) {
  World w = world();
  w.addSectors(3, 2);
  w.adjoin(0, 1, 2, 0);  // sector 2 is not selected
  w.adjoin(0, 0, 1, 1);
  w.addThings(2);
  w.addLights(1);
  // Position and sector number differ for both sectors, so a call made with the wrong one of the
  // two would break the expected list.
  w.selectAll(0, {1, 0});
  // Thing 1 is at position 0 of its selection, which is why the list below has GetSelectedTH(0).
  w.selectAll(3, {1});
  w.selectAll(5, {0});
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(w.dialogs.boxes.empty());
  // Starts after open(), so the calls of the start-up snapshot are not in the list.
  w.startRecording();
  w.click(Control::RefreshButton);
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
  // Sector 0's wall 1 is looked up as well, but sector 2 is not selected, so it adds no pair.
  EXPECT_EQ(w.pairs(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  EXPECT_EQ(w.editor->mapMode(), 5);
}

// Each button first clears its own modes and then takes a snapshot, so the counts in the state
// already reflect the clearing. The expected counts start from one selected item of each kind: a
// button for one kind brings that count to 0 and leaves the other two at 1.
TEST_P(Behaviour, ClearButtonsClearTheirModesThenTakeASnapshotByMouseSpaceOrEnter) {
  struct Case {
    Control button;
    // The calls expected before the snapshot, in order. The list is empty for RefreshButton, whose
    // first call is therefore already the snapshot's.
    std::vector<std::string> clears;
    int sectors, things, lights;
  };
  // clang-format off
  const Case cases[] = {
      {Control::ClearSCMultiButton, {"JedApp.ClearMultiselection(0)"}, 0, 1, 1},
      {Control::ClearTHMultiButton, {"JedApp.ClearMultiselection(3)"}, 1, 0, 1},
      {Control::ClearLTMultiButton, {"JedApp.ClearMultiselection(5)"}, 1, 1, 0},
      {Control::ClearAllButton,
       {"JedApp.ClearMultiselection(0)", "JedApp.ClearMultiselection(1)", "JedApp.ClearMultiselection(2)",
        "JedApp.ClearMultiselection(3)", "JedApp.ClearMultiselection(4)", "JedApp.ClearMultiselection(5)",
        "JedApp.ClearMultiselection(6)"},
       0, 0, 0},
      {Control::RefreshButton, {}, 1, 1, 1},
  };
  // clang-format on
  // Space and Enter click every push button but RepButton (whose refusal
  // is in the command suite): each one is here.
  for (const ui::ControlSpec& spec : ui::kControls) {
    // A push button added to kControls without a case here fails the test, so its keyboard
    // behaviour cannot go unchecked.
    if (spec.kind != ui::ControlKind::PushButton || spec.id == Control::RepButton) continue;
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const Case& c) { return c.button == spec.id; }))
        << spec.name << " is no case's button";
  }
  enum class By { Mouse, Space, Enter };
  for (By by : {By::Mouse, By::Space, By::Enter}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ui::spec(c.button).name) + " by " +
                   (by == By::Mouse   ? "mouse"
                    : by == By::Space ? "Space"
                                      : "Enter"));
      World w = world();
      w.addSectors(1);
      w.addThings(1);
      w.addLights(1);
      w.selectAll(0, {0});
      w.selectAll(3, {0});
      w.selectAll(5, {0});
      w.selectAll(1, {0});  // a surface: only ClearAll clears that mode
      ASSERT_TRUE(w.open());
      w.startRecording();
      if (by == By::Mouse) {
        w.click(c.button);
      } else {
        w.harness->key(c.button,
                       by == By::Space ? ui::ActivationKey::Space : ui::ActivationKey::Enter);
      }
      const std::vector<std::string> calls = w.calls();
      // Fatal, because the iterator range and the index below would run past the end of a shorter
      // list.
      ASSERT_GE(calls.size(), c.clears.size() + 1);
      EXPECT_EQ(std::vector<std::string>(calls.begin(),
                                         calls.begin() + static_cast<long>(c.clears.size())),
                c.clears);
      // The snapshot starts by switching to sector mode, so this call right after the clears shows
      // that nothing comes between them.
      EXPECT_EQ(calls[c.clears.size()], "JedApp.MapMode=0");
      EXPECT_EQ(w.state.NumSC, c.sectors);
      EXPECT_EQ(w.state.NumTH, c.things);
      EXPECT_EQ(w.state.NumLT, c.lights);
      // No snapshot count covers surfaces, so their selection is read from the editor itself.
      EXPECT_EQ(w.editor->selection(1).empty(), c.button == Control::ClearAllButton);
      EXPECT_TRUE(w.dialogs.boxes.empty());
    }
  }
}

// The clear and refresh buttons run on a click, not on a release: a press
// that began elsewhere does nothing, nor does a right click.
TEST_P(Behaviour, ClearButtonsRunOnlyOnAClick) {
  World w = world();
  w.addThings(1);
  w.selectAll(3, {0});
  ASSERT_TRUE(w.open());
  w.harness->press(ui::MouseButton::Left, std::nullopt);
  w.harness->release(ui::MouseButton::Left, Control::ClearTHMultiButton);
  w.clickWith(ui::MouseButton::Right, Control::ClearTHMultiButton);
  // Pressed on the button but released elsewhere: this does nothing here, while the same drag on
  // RepButton runs its command.
  w.harness->press(ui::MouseButton::Left, Control::ClearTHMultiButton);
  w.harness->release(ui::MouseButton::Left, std::nullopt);
  // The state and the editor are both checked, since a clear would change the editor's selection
  // and the snapshot after it the count.
  EXPECT_EQ(w.state.NumTH, 1);
  EXPECT_EQ(w.editor->selection(3).size(), 1u);
}

TEST_P(Behaviour, RotateOptionFollowsThingsOnlyWhenALayoutIsApplied) {
  World w = world();
  w.addThings(2);
  ASSERT_TRUE(w.open());
  // The checkbox and its caption are separate controls that must be shown and hidden together, so
  // each reading also checks that they agree.
  auto rotateShown = [&] {
    EXPECT_EQ(w.shown(Control::RotateCheckBox), w.shown(Control::RotateText));
    return w.shown(Control::RotateCheckBox);
  };
  EXPECT_FALSE(rotateShown());  // linear at start
  w.click(Control::ArcButton);
  EXPECT_FALSE(rotateShown());  // circular, but no things yet
  // Selecting in the editor does not reach the window by itself; the count stays 0 until the
  // refresh below reads it.
  w.selectAll(3, {0, 1});
  w.click(Control::RefreshButton);
  EXPECT_EQ(w.state.NumTH, 2);
  EXPECT_FALSE(rotateShown());  // a snapshot leaves it alone
  // Clicking the type that is already active still applies its layout, and this time the count is
  // 2.
  w.click(Control::ArcButton);
  EXPECT_TRUE(rotateShown());
  w.click(Control::ClearTHMultiButton);
  EXPECT_EQ(w.state.NumTH, 0);
  EXPECT_TRUE(rotateShown());  // stays until a layout is applied again
  // A right click applies the layout too, without moving the held button; the grid layout hides
  // the option whatever the count.
  w.clickWith(ui::MouseButton::Right, Control::GridButton);
  EXPECT_FALSE(rotateShown());
  // The engine reads the option whether it shows or not.
  EXPECT_TRUE(w.form->rotateThingsChecked());
  w.click(Control::ArcButton);
  // The count was cleared above, so the option needs a selected thing, a snapshot and then a newly
  // applied layout to show again.
  w.selectAll(3, {0});
  w.click(Control::RefreshButton);
  w.click(Control::ArcButton);
  ASSERT_TRUE(rotateShown());
  // The box starts checked, so one click has to turn it off for the engine as well.
  w.click(Control::RotateCheckBox);
  EXPECT_FALSE(w.form->rotateThingsChecked());
}

// A snapshot first sets all counts to 0, then handles one kind after the other: count, label,
// blanked grid, item numbers. A failure keeps what was done up to that point, so the state and the
// labels of the later kinds may disagree until the next snapshot succeeds.
TEST_P(Behaviour, HostFailureShowsOneReportAndLeavesThePartialSnapshot) {
  World w = world();
  w.addSectors(1, 1);
  w.addThings(1);
  w.addLights(1);
  w.selectAll(0, {0});
  w.selectAll(3, {0});
  w.selectAll(5, {0});
  ASSERT_TRUE(w.open());
  // The light count must be 1 beforehand, or the 0 checked after the failure would not prove that
  // the refresh had reset it.
  ASSERT_EQ(w.state.NumLT, 1);
  // With the sectors now unselected the refresh makes MapMode and
  // NMultiSelected for sectors, the same two for things, then asks for the
  // thing's number: that fifth call fails.
  w.editor->clearSelection(0);
  // The failing call is given by its absolute number, so the calls made by start-up have to be
  // added.
  w.editor->setFailAt(w.editor->callCount() + 5);
  w.click(Control::RefreshButton);
  ASSERT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(w.dialogs.boxes[0].errorReport);
  const std::string& text = w.dialogs.boxes[0].text;
  EXPECT_NE(text.find("GetSelectedTH"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '.');
  // Together with the check above, this requires the report to end in exactly one full stop,
  // whether or not the error text brought its own.
  EXPECT_NE(text.substr(text.size() - 2), "..");
  EXPECT_EQ(w.state.NumSC, 0);
  EXPECT_EQ(w.text(Control::SectorText), "0 SECTORS");
  EXPECT_EQ(w.state.NumTH, 1);  // counted before the failing call
  EXPECT_EQ(w.text(Control::ThingText), "1 THING");
  EXPECT_EQ(w.harness->cell(Control::TGrid, 0, 0), "");  // blanked before it
  // Reset at the beginning of the refresh, although the lights themselves were never reached.
  EXPECT_EQ(w.state.NumLT, 0);
  EXPECT_EQ(w.text(Control::LightText), "1 LIGHT");  // not reached: the last snapshot's
  EXPECT_EQ(w.harness->cell(Control::LGrid, 0, 0), "0");
  EXPECT_FALSE(w.form->ending());
  // The window still works.
  w.click(Control::RefreshButton);
  // Still one box: the failure was set for a single call, so this refresh runs to its end and
  // counts the light again.
  EXPECT_EQ(w.dialogs.boxes.size(), 1u);
  EXPECT_EQ(w.state.NumLT, 1);
}

}  // namespace
}  // namespace uitest
