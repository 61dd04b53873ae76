/*
 * Holds the window's controls as one constant table and answers two questions about it: which
 * controls the Tab key visits, in what order, and which control has a given name. The table's
 * position is its key: spec() indexes it by the Control value without looking at the row's id, so
 * a compile-time check ties the row order to the enum. tabOrder filters and sorts the ids by their
 * tab field, reading it back through spec(), while controlNamed scans the names. Nothing here
 * changes after compilation, so the functions share no mutable state and can be called in any
 * order.
 */
#include "ui/Controls.h"

#include <algorithm>
#include <string_view>

#include "ui/Brand.h"

namespace ui {
namespace {

using K = ControlKind;
// These one-letter names keep a table row on one line. They sit in the unnamed namespace, so such
// short names cannot clash with those of other source files. Yellow is used by the Label rows and
// by no other kind.
constexpr Ink Y = Ink::Yellow;
// Used by the three CLEAR buttons, CLEAR ALL and REFRESH. The remaining push button, RepButton,
// takes the window-text colour instead, so ink cannot be derived from the control's kind.
constexpr Ink B = Ink::Black;
// Also fills the ink column of rows that start with no text, such as the toggle buttons, the image
// and the progress bar.
constexpr Ink W = Ink::WindowText;
constexpr Align L = Align::Left;
// Used for the one-letter labels beside the edit fields, so that the letter ends near its field
// whatever its width: UText spans 168 to 178 and N1Box starts at 184.
constexpr Align R = Align::Right;
// A filler and not a separate value: it equals the picture LineButton really has. Code that reads
// the picture field must therefore check for the ToggleButton kind first, as the field alone
// cannot tell a label from the line button.
constexpr TypePicture kNoPicture = TypePicture::Line;

}  // namespace

// clang-format off
constexpr std::array<ControlSpec, kControlCount> kControls = {{
  // id                           name                  kind             left top  w    h   text                 hint                           ink align tab visible checked picture            hints
  {Control::SectorText,         "SectorText",         K::Label,        8,   10,  70,  13, "0 SECTORS",         nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::ClearSCMultiButton, "ClearSCMultiButton", K::PushButton,   106, 7,   45,  20, "CLEAR",             "Clear Multiselected Sectors", B, L, 0,  true,  false, kNoPicture,        true },
  {Control::SGrid,              "SGrid",              K::Grid,         8,   32,  142, 50, "",                  nullptr,                       W, L, 2,  true,  false, kNoPicture,        false},
  {Control::ThingText,          "ThingText",          K::Label,        8,   98,  59,  13, "0 THINGS",          nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::ClearTHMultiButton, "ClearTHMultiButton", K::PushButton,   106, 96,  45,  20, "CLEAR",             "Clear Multiselected Things",  B, L, 10, true,  false, kNoPicture,        true },
  {Control::TGrid,              "TGrid",              K::Grid,         8,   120, 142, 50, "",                  nullptr,                       W, L, 3,  true,  false, kNoPicture,        false},
  {Control::LightText,          "LightText",          K::Label,        8,   186, 57,  13, "0 LIGHTS",          nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::ClearLTMultiButton, "ClearLTMultiButton", K::PushButton,   106, 184, 45,  20, "CLEAR",             "Clear Multiselected Lights",  B, L, 11, true,  false, kNoPicture,        true },
  {Control::LGrid,              "LGrid",              K::Grid,         8,   208, 142, 50, "",                  nullptr,                       W, L, 4,  true,  false, kNoPicture,        false},
  {Control::ClearAllButton,     "ClearAllButton",     K::PushButton,   8,   268, 71,  20, "CLEAR ALL",         "Clear All Multiselections",   B, L, 18, true,  false, kNoPicture,        true },
  {Control::RefreshButton,      "RefreshButton",      K::PushButton,   86,  268, 65,  20, "REFRESH",           "Refresh Multiselections",     B, L, 19, true,  false, kNoPicture,        true },
  {Control::OptionsText,        "OptionsText",        K::Label,        170, 10,  79,  13, "ARRAY TYPE",        nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::LineButton,         "LineButton",         K::ToggleButton, 168, 32,  27,  27, "",                  nullptr,                       W, L, -1, true,  true,  TypePicture::Line, true },
  {Control::GridButton,         "GridButton",         K::ToggleButton, 200, 32,  27,  27, "",                  "Rectangular",                 W, L, -1, true,  false, TypePicture::Grid, true },
  {Control::ArcButton,          "ArcButton",          K::ToggleButton, 232, 32,  27,  27, "",                  "Circular",                    W, L, -1, true,  false, TypePicture::Arc,  true },
  {Control::BrumoLinkPic,       "BrumoLinkPic",       K::Image,        264, 30,  90,  30, "",                  kMakerAddress,                 W, L, -1, true,  false, kNoPicture,        true },
  {Control::NumText,            "NumText",            K::Label,        168, 76,  123, 13, "NUMBER OF COPIES",  nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::UText,              "UText",              K::Label,        168, 100, 10,  13, "U",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::N1Box,              "N1Box",              K::Edit,         184, 96,  49,  21, "1",                 nullptr,                       W, L, 12, true,  false, kNoPicture,        false},
  {Control::VText,              "VText",              K::Label,        266, 100, 9,   13, "V",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::N2Box,              "N2Box",              K::Edit,         280, 96,  49,  21, "1",                 nullptr,                       W, L, 16, true,  false, kNoPicture,        false},
  {Control::C1Text,             "C1Text",             K::Label,        168, 132, 69,  13, "U OFFSETS",         nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::X1Text,             "X1Text",             K::Label,        168, 156, 9,   13, "X",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::XC1,                "XC1",                K::Edit,         184, 152, 49,  21, "0",                 nullptr,                       W, L, 6,  true,  false, kNoPicture,        false},
  {Control::Y1Text,             "Y1Text",             K::Label,        168, 184, 9,   13, "Y",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::YC1,                "YC1",                K::Edit,         184, 180, 49,  21, "0",                 nullptr,                       W, L, 7,  true,  false, kNoPicture,        false},
  {Control::Z1Text,             "Z1Text",             K::Label,        168, 212, 9,   13, "Z",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::ZC1,                "ZC1",                K::Edit,         184, 208, 49,  21, "0",                 nullptr,                       W, L, 8,  true,  false, kNoPicture,        false},
  {Control::C2Text,             "C2Text",             K::Label,        267, 130, 68,  13, "V OFFSETS",         nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::X2Text,             "X2Text",             K::Label,        266, 156, 9,   13, "X",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::XC2,                "XC2",                K::Edit,         280, 152, 49,  21, "0",                 nullptr,                       W, L, 13, true,  false, kNoPicture,        false},
  {Control::Y2Text,             "Y2Text",             K::Label,        266, 184, 9,   13, "Y",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::YC2,                "YC2",                K::Edit,         280, 180, 49,  21, "0",                 nullptr,                       W, L, 14, true,  false, kNoPicture,        false},
  {Control::Z2Text,             "Z2Text",             K::Label,        266, 212, 9,   13, "Z",                 nullptr,                       Y, R, -1, true,  false, kNoPicture,        false},
  {Control::ZC2,                "ZC2",                K::Edit,         280, 208, 49,  21, "0",                 nullptr,                       W, L, 15, true,  false, kNoPicture,        false},
  // The circular fields lie over the V-offset fields, made after them so
  // they stack on top; the layout never shows both groups.
  {Control::SAText,             "SAText",             K::Label,        266, 132, 87,  13, "START ANGLE",       nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::SABox,              "SABox",              K::Edit,         266, 152, 49,  21, "0",                 nullptr,                       W, L, 17, true,  false, kNoPicture,        false},
  {Control::EAText,             "EAText",             K::Label,        266, 186, 72,  13, "END ANGLE",         nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::EABox,              "EABox",              K::Edit,         266, 208, 49,  21, "360",               nullptr,                       W, L, 5,  true,  false, kNoPicture,        false},
  {Control::RotateCheckBox,     "RotateCheckBox",     K::CheckBox,     168, 243, 17,  15, "",                  nullptr,                       W, L, 9,  true,  true,  kNoPicture,        false},
  {Control::RotateText,         "RotateText",         K::Label,        188, 244, 102, 13, "ROTATE THINGS",     nullptr,                       Y, L, -1, true,  false, kNoPicture,        false},
  {Control::PBar,               "PBar",               K::ProgressBar,  160, 268, 97,  20, "",                  nullptr,                       W, L, 20, false, false, kNoPicture,        false},
  {Control::RepButton,          "RepButton",          K::PushButton,   266, 268, 87,  20, "CREATE",            nullptr,                       W, L, 1,  true,  false, kNoPicture,        false},
  {Control::AdjoinSCList,       "AdjoinSCList",       K::ListBox,      264, 8,   17,  17, "",                  nullptr,                       W, L, 21, false, false, kNoPicture,        false},
  {Control::AdjoinSFList,       "AdjoinSFList",       K::ListBox,      288, 8,   17,  17, "",                  nullptr,                       W, L, 22, false, false, kNoPicture,        false},
}};
// clang-format on

// The table is indexed by Control: every row must stand at its own id.
constexpr bool rowsInOrder() {
  // Runs during compilation, which is possible here because the table's constexpr definition is in
  // view. Code that includes only the header sees an extern declaration and could not evaluate
  // this.
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    // Swapping the GridButton and ArcButton rows, for example, puts id 14 at index 13 and fails
    // here. A missing row is caught too: the array's size comes from the enum, so the unfilled
    // last element is zeroed, and its id becomes SectorText, 0, at index 44.
    if (static_cast<std::size_t>(kControls[i].id) != i) return false;
  }
  return true;
}
// A new control needs an enumerator and a row at the same position. Without this check a misplaced
// row would still compile, and spec() would quietly return another control's place, text and tab
// position. Surplus rows are rejected earlier, as too many initialisers for the array.
static_assert(rowsInOrder(), "a row of the control table is out of place");

// Builds a new vector on every call, so a caller that walks the chain repeatedly may prefer to
// keep the result. Visibility is not considered: PBar and the two Adjoin lists start hidden but
// hold positions 20 to 22, so they are in the result.
std::vector<Control> tabOrder() {
  std::vector<Control> order;
  for (const ControlSpec& c : kControls) {
    // Zero is a real position, held by ClearSCMultiButton, so the test must include it. The
    // labels, the three toggle buttons and the image carry -1 and drop out here.
    if (c.tab >= 0) order.push_back(c.id);
  }
  // Table order is not tab order: RepButton stands near the end of the table but has tab 1, so the
  // result begins ClearSCMultiButton, RepButton, SGrid. std::sort does not keep equal elements in
  // order, so the sequence is fixed only because no two rows share a tab position from 0 up. A new
  // row that reused a number would leave the order of that pair unspecified.
  std::sort(order.begin(), order.end(),
            [](Control a, Control b) { return spec(a).tab < spec(b).tab; });
  return order;
}

// A linear scan is enough for a table of 45 rows, and it leaves no second index to keep in step
// with the names.
std::optional<Control> controlNamed(std::string_view name) {
  for (const ControlSpec& c : kControls) {
    // Compares the whole name by content and with case, so "SGrid" finds the grid while "sgrid" or
    // "SGrid1" does not. The first match wins, which makes a duplicated name hide the later row;
    // unlike the row order, uniqueness of names is not checked at compile time.
    if (name == c.name) return c.id;
  }
  // An unknown name is an ordinary result and not an error, so callers must test the optional
  // before using it.
  return std::nullopt;
}

}  // namespace ui
