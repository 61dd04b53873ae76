#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace {

using ui::Control;

TEST(ControlTable, NamesAreUniqueAndFindTheirControl) {
  std::set<std::string> names;
  for (const ui::ControlSpec& c : ui::kControls) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_EQ(ui::controlNamed(c.name), c.id) << c.name;
  }
  EXPECT_EQ(ui::controlNamed("Form1"), std::nullopt);
  EXPECT_EQ(ui::controlNamed("sgrid"), std::nullopt);
}

TEST(ControlTable, EveryControlLiesInsideTheClientArea) {
  for (const ui::ControlSpec& c : ui::kControls) {
    EXPECT_GE(c.left, 0) << c.name;
    EXPECT_GE(c.top, 0) << c.name;
    EXPECT_LE(c.left + c.width, ui::kWindow.clientWidth) << c.name;
    EXPECT_LE(c.top + c.height, ui::kWindow.clientHeight) << c.name;
  }
}

// Hints are on for the type buttons, the logo and the clear and refresh
// buttons only; LineButton alone of them has no hint of its own.
TEST(ControlTable, HintsAreOnWhereWanted) {
  const std::set<Control> hinted = {
      Control::ClearSCMultiButton, Control::ClearTHMultiButton, Control::ClearLTMultiButton,
      Control::ClearAllButton,     Control::RefreshButton,      Control::LineButton,
      Control::GridButton,         Control::ArcButton,          Control::BrumoLinkPic};
  for (const ui::ControlSpec& c : ui::kControls) {
    EXPECT_EQ(c.hints, hinted.count(c.id) == 1) << c.name;
    EXPECT_EQ(c.hint == nullptr, !c.hints || c.id == Control::LineButton) << c.name;
  }
  EXPECT_STREQ(ui::spec(Control::BrumoLinkPic).hint, "https://brumo.example/zimbrel");
}

// The circular fields are made after the V-offset fields they cover, so a
// view that stacks in table order puts them on top.
TEST(ControlTable, CircularFieldsComeAfterTheVOffsetFieldsTheyCover) {
  auto overlaps = [](Control a, Control b) {
    const ui::ControlSpec &p = ui::spec(a), &q = ui::spec(b);
    return p.left < q.left + q.width && q.left < p.left + p.width && p.top < q.top + q.height &&
           q.top < p.top + p.height;
  };
  const std::vector<std::pair<Control, Control>> covers = {
      {Control::SAText, Control::C2Text}, {Control::SABox, Control::X2Text},
      {Control::SABox, Control::XC2},     {Control::EAText, Control::Y2Text},
      {Control::EAText, Control::YC2},    {Control::EABox, Control::Z2Text},
      {Control::EABox, Control::ZC2}};
  for (auto [top, below] : covers) {
    EXPECT_TRUE(overlaps(top, below)) << ui::spec(top).name << " " << ui::spec(below).name;
    EXPECT_GT(top, below) << ui::spec(top).name;
  }
}

}  // namespace
