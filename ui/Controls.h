#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/Pixels.h"

// The window's controls as data: what each view builds, and the names the
// window's behaviour uses for them. Every view makes the same controls, in the
// order of the table (later ones lie on top of earlier ones where they
// overlap), at the same places, with the same start texts and hints.
namespace ui {

// Every control of the window, in the order of the table.
enum class Control : std::uint8_t {
  SectorText,
  ClearSCMultiButton,
  SGrid,
  ThingText,
  ClearTHMultiButton,
  TGrid,
  LightText,
  ClearLTMultiButton,
  LGrid,
  ClearAllButton,
  RefreshButton,
  OptionsText,
  LineButton,
  GridButton,
  ArcButton,
  BrumoLinkPic,
  NumText,
  UText,
  N1Box,
  VText,
  N2Box,
  C1Text,
  X1Text,
  XC1,
  Y1Text,
  YC1,
  Z1Text,
  ZC1,
  C2Text,
  X2Text,
  XC2,
  Y2Text,
  YC2,
  Z2Text,
  ZC2,
  SAText,
  SABox,
  EAText,
  EABox,
  RotateCheckBox,
  RotateText,
  PBar,
  RepButton,
  AdjoinSCList,
  AdjoinSFList,
};
inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::AdjoinSFList) + 1;

enum class ControlKind : std::uint8_t {
  Label,         // static text
  PushButton,    // a caption; clicked by mouse, Space or Enter
  ToggleButton,  // a picture; one of a group is held down
  Edit,          // one line of text
  CheckBox,      // a box alone; its text is a label beside it
  Grid,          // a display-only string grid
  ProgressBar,   //
  Image,         // a picture with a hand cursor
  ListBox,       // never shown: it only holds items
};

// The colour of a control's text.
enum class Ink : std::uint8_t {
  Yellow,      // every label
  Black,       // the clear and refresh buttons
  WindowText,  // the platform's window-text colour: edits, grids, RepButton
};

enum class Align : std::uint8_t { Left, Right };

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;
inline constexpr Rgb kMaroon = 0x800000;
inline constexpr Rgb kYellow = 0xFFFF00;
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kWhite = 0xFFFFFF;

struct ControlSpec {
  Control id;
  const char* name;  // the control's own name, as the toolkit's object name too
  ControlKind kind;
  int left, top, width, height;  // in the window's client area, pixels
  const char* text;              // start text or caption; "" for none
  const char* hint;              // nullptr: no hint of its own
  Ink ink;
  Align align;
  // Position in the tab chain, from 0; -1 for a control outside it.
  int tab;
  bool visible;         // at start
  bool checked;         // at start: the check box, and the held toggle button
  TypePicture picture;  // toggle buttons only
  // Hints are on: the control shows its own hint, or the window's when it
  // has none of its own (LineButton shows "Linear").
  bool hints;
};

// The window itself. Its font is "MS Sans Serif" bold at 11 pixels (8 point
// at 96 dots per inch) for every control; a view without that face takes the
// nearest bold sans face at the same pixel height.
struct WindowSpec {
  int left = 200, top = 108;
  // The client area that an outer frame of 370 x 323 leaves with the classic
  // 4-pixel border and a 19-pixel caption; every control fits inside it.
  int clientWidth = 362, clientHeight = 296;
  const char* caption = "Zimbrel (version 2)";
  // The window's own hint: shown only by LineButton, which has none itself.
  const char* hint = "Linear";
  Rgb background = kMaroon;
  const char* fontFace = "MS Sans Serif";
  int fontPixels = 11;
  bool fontBold = true;
};
inline constexpr WindowSpec kWindow{};

// Every grid: 3 columns of 40 pixels, 3 rows of 15 at start, no fixed rows or
// columns, a vertical scroll bar only when the rows overflow, no horizontal one.
inline constexpr int kGridColumns = 3;
inline constexpr int kGridStartRows = 3;
inline constexpr int kGridColumnWidth = 40;
inline constexpr int kGridRowHeight = 15;
// The progress bar: range 0 to 100 at start, position 0, step 1.
inline constexpr int kProgressStartMaximum = 100;
// The hidden lists' item height.
inline constexpr int kListItemHeight = 13;
// The toggle buttons form one group: exactly one is held down.
inline constexpr std::array<Control, 3> kTypeButtons = {Control::LineButton, Control::GridButton,
                                                        Control::ArcButton};

// The table, indexed by Control.
extern const std::array<ControlSpec, kControlCount> kControls;

inline const ControlSpec& spec(Control c) {
  return kControls[static_cast<std::size_t>(c)];
}

// The controls of the tab chain, in its order.
std::vector<Control> tabOrder();

// The control of that name, if any.
std::optional<Control> controlNamed(std::string_view name);

}  // namespace ui
