#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace {

using ui::Control;

TEST(ControlTable, TabChainInItsFixedOrder) {
  const std::vector<Control> expected = {Control::ClearSCMultiButton,
                                         Control::RepButton,
                                         Control::SGrid,
                                         Control::TGrid,
                                         Control::LGrid,
                                         Control::EABox,
                                         Control::XC1,
                                         Control::YC1,
                                         Control::ZC1,
                                         Control::RotateCheckBox,
                                         Control::ClearTHMultiButton,
                                         Control::ClearLTMultiButton,
                                         Control::N1Box,
                                         Control::XC2,
                                         Control::YC2,
                                         Control::ZC2,
                                         Control::N2Box,
                                         Control::SABox,
                                         Control::ClearAllButton,
                                         Control::RefreshButton,
                                         Control::PBar,
                                         Control::AdjoinSCList,
                                         Control::AdjoinSFList};
  EXPECT_EQ(ui::tabOrder(), expected);
}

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
