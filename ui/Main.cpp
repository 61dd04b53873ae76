#include "ui/Main.h"

#include <charconv>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/Replicate.h"
#include "host/Conversions.h"
#include "host/EditorCodes.h"
#include "host/HostError.h"
#include "host/Object.h"
#include "ui/Brand.h"
#include "ui/ErrorReport.h"

namespace ui {
namespace {

// The lowest editor version the tool works with, 0.845, in ten-thousandths.
constexpr long double kMinimumVersionScaled = 8450.0L;

// "1 SECTOR", "0 SECTORS", "12 SECTORS".
std::string countText(std::int32_t count, const char* singular) {
  std::string text = std::to_string(count) + ' ' + singular;
  if (count != 1) text += 'S';
  return text;
}

// Field::None gives no control, and the caller then leaves the focus where it is.
std::optional<Control> editFor(Field field) {
  switch (field) {
    case Field::N1Box:
      return Control::N1Box;
    case Field::N2Box:
      return Control::N2Box;
    case Field::XC1:
      return Control::XC1;
    case Field::YC1:
      return Control::YC1;
    case Field::ZC1:
      return Control::ZC1;
    case Field::XC2:
      return Control::XC2;
    case Field::YC2:
      return Control::YC2;
    case Field::ZC2:
      return Control::ZC2;
    case Field::SABox:
      return Control::SABox;
    case Field::EABox:
      return Control::EABox;
    case Field::None:
      break;
  }
  return std::nullopt;
}

}  // namespace

TForm1::TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell& shell,
               View& view)
    : state_(state),
      runtime_(runtime),
      dialogs_(dialogs),
      shell_(shell),
      view_(view),
      gate_(*this, &exitAtOnce) {
  // Comes after the initialiser list, so gate_ and the members its handlers use are complete
  // before the view can send an event.
  view_.setEvents(&gate_);
  readDecimalSeparator();
}

TForm1::~TForm1() {
  // The view outlives this object and holds a pointer to gate_, a member about to be destroyed, so
  // the pointer is withdrawn first.
  view_.setEvents(nullptr);
}

void TForm1::readDecimalSeparator() {
  const std::string point = view_.decimalSeparator();
  decimalSeparator_ = point.empty() ? std::string(".") : point;
}

// Rethrows the stored exception to recover its type: a standard exception supplies its own text,
// anything else gets a fixed one.
void TForm1::reportFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    dialogs_.showErrorReport(errorReportText(e.what()));
  } catch (...) {
    dialogs_.showErrorReport("Unknown failure.");
  }
}

// Abandoned needs its own catch ahead of the general one; otherwise ending the program in the
// middle of a handler would bring up an error report.
template <class Body>
void TForm1::guarded(Body&& body) {
  try {
    body();
  } catch (const Abandoned&) {
    // The program is ending; nothing is left to tell.
  } catch (...) {
    reportFailure(std::current_exception());
  }
}

void TForm1::endProgram() {
  // ending_ is what keepResponsive() tests, so a handler further up the stack stops at its next
  // item. Closing the gate drops the events still queued before the view is told to end.
  ending_ = true;
  gate_.close();
  view_.endProgram();
}

void TForm1::FormCreate() {
  gate_.deliver([this] {
    // The window may be shown while the editor is still being reached: it
    // shows the linear layout from the first, never the other types' fields.
    // The state itself is set only once the editor has been accepted.
    applyLayout(engine::kLinearArray);
    view_.showAfterDelay(kStartupPatience);
    startUp();
    view_.cancelDelayedShow();
  });
}

void TForm1::startUp() {
  guarded([this] {
    try {
      host::ObjectRef app = runtime_.create("JED.App");
      // A null object is turned into an exception so that it takes the same path as a failed
      // create: the message, then the end of the program.
      if (!app) throw host::HostError("JED.App: no object");
      state_.HostApp = host::JedApp(host::Object(std::move(app)));
    } catch (...) {  // whatever the reason, there is no editor to work with
      dialogs_.showMessage("START JED (v8.5+) BEFORE USE");
      endProgram();
      return;
    }

    host::Variant version;
    try {
      version = state_.HostApp.Version();
    } catch (...) {
      // An editor that cannot even say its version is of no use: say why,
      // as for any failed call, and end as for one that is too old.
      reportFailure(std::current_exception());
      endProgram();
      return;
    }
    if (!host::versionAtLeast(version, kMinimumVersionScaled)) {
      dialogs_.showMessage("REQUIRES VERSION 8.5 OR HIGHER");
      endProgram();
      return;
    }

    view_.setBackground(Control::PBar, kWhite);
    state_.Axis = engine::Point3{0.0, 0.0, 1.0};
    // Set before ShowBoxes(), which takes the layout from state_ and not from an argument.
    state_.ArrayType = engine::kLinearArray;
    ShowBoxes();
    Selections();
  });
}

void TForm1::ShowBoxes() {
  applyLayout(state_.ArrayType);
}

void TForm1::applyLayout(std::int32_t type) {
  if (type < engine::kLinearArray || type > engine::kCircularArray) return;
  const bool rectangular = type == engine::kRectangularArray;
  const bool circular = type == engine::kCircularArray;
  view_.setVisible(Control::VText, rectangular);
  view_.setVisible(Control::N2Box, rectangular);
  view_.setText(Control::C1Text, circular ? "CENTER" : "U OFFSETS");
  for (Control c : {Control::C2Text, Control::X2Text, Control::Y2Text, Control::Z2Text,
                    Control::XC2, Control::YC2, Control::ZC2}) {
    view_.setVisible(c, rectangular);
  }
  for (Control c : {Control::SAText, Control::EAText, Control::SABox, Control::EABox})
    view_.setVisible(c, circular);
  // Decided from the last snapshot only when a layout is applied.
  const bool rotate = circular && state_.NumTH > 0;
  view_.setVisible(Control::RotateCheckBox, rotate);
  view_.setVisible(Control::RotateText, rotate);
}

// The grid only ever grows: every completed row of three adds one row below,
// even when nothing follows, and earlier rows are blanked rather than removed.
template <class ItemAt>
void TForm1::fillGrid(Control grid, std::int32_t count, ItemAt itemAt) {
  // Read once, before any row is added: only rows left from earlier snapshots can hold old
  // numbers.
  const int rows = view_.gridRowCount(grid);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) view_.setGridCell(grid, c, r, "");
  }
  int c = 0;
  int r = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    keepResponsive();
    view_.setGridCell(grid, c, r, std::to_string(itemAt(i)));
    ++c;
    if (c == kGridColumns) {
      c = 0;
      // Keeps row r in existence for the next item. A grid of one row given 7 items grows after
      // the 3rd and the 6th to three rows, and the 7th lands in column 0 of row 2.
      view_.setGridRowCount(grid, view_.gridRowCount(grid) + 1);
      ++r;
    }
  }
}

void TForm1::Selections() {
  stopIfClosing();
  const host::JedApp& app = state_.HostApp;
  state_.NumSC = 0;
  state_.NumTH = 0;
  state_.NumLT = 0;
  view_.clearList(Control::AdjoinSCList);
  view_.clearList(Control::AdjoinSFList);

  app.setMapMode(host::kSectorMode);
  state_.NumSC = app.NMultiSelected(host::kSectorMode);
  fillGrid(Control::SGrid, state_.NumSC, [&](std::int32_t i) { return app.GetSelectedSC(i); });
  view_.setText(Control::SectorText, countText(state_.NumSC, "SECTOR"));

  if (state_.NumSC > 0) {
    host::JedLevel level;
    host::JedSector sector;
    host::JedSurface surface;
    for (std::int32_t k = 0; k < state_.NumSC; ++k) {
      keepResponsive();
      std::int32_t n = app.GetSelectedSC(k);
      level = app.Level();
      sector = level.GetSector(n);
      const std::int32_t surfaces = sector.NSurfaces();
      for (std::int32_t s = 0; s < surfaces; ++s) {
        surface = sector.GetSurface(s);
        std::int32_t a = surface.GetAdjoinSC();
        if (a >= 0 && app.FindSelectedSC(a) >= 0) {
          view_.addListItem(Control::AdjoinSCList, std::to_string(k));
          view_.addListItem(Control::AdjoinSFList, std::to_string(s));
        }
      }
    }
  }

  app.setMapMode(host::kThingMode);
  state_.NumTH = app.NMultiSelected(host::kThingMode);
  fillGrid(Control::TGrid, state_.NumTH, [&](std::int32_t i) { return app.GetSelectedTH(i); });
  view_.setText(Control::ThingText, countText(state_.NumTH, "THING"));

  app.setMapMode(host::kLightMode);
  state_.NumLT = app.NMultiSelected(host::kLightMode);
  fillGrid(Control::LGrid, state_.NumLT, [&](std::int32_t i) { return app.GetSelectedLT(i); });
  view_.setText(Control::LightText, countText(state_.NumLT, "LIGHT"));
}

void TForm1::ClearMulti() {
  // The last mode is included. This reaches further than the three modes that Selections() reads.
  for (std::int32_t mode = host::kFirstMode; mode <= host::kLastMode; ++mode)
    state_.HostApp.ClearMultiselection(mode);
}

void TForm1::Replicate() {
  engine::Replicate(state_, *this);
}
void TForm1::AddSectors() {
  engine::AddSectors(state_, *this);
}
void TForm1::AddThings() {
  engine::AddThings(state_, *this);
}
void TForm1::AddLights() {
  engine::AddLights(state_, *this);
}

void TForm1::applyArrayType(std::int32_t type) {
  guarded([this, type] {
    state_.ArrayType = type;
    ShowBoxes();
  });
}

void TForm1::LineButtonMouseUp() {
  applyArrayType(engine::kLinearArray);
}
void TForm1::GridButtonMouseUp() {
  applyArrayType(engine::kRectangularArray);
}
void TForm1::ArcButtonMouseUp() {
  applyArrayType(engine::kCircularArray);
}

// Hidden boxes are read as well, so the texts do not depend on the current layout.
FieldTexts TForm1::fieldTexts() const {
  FieldTexts t;
  t.N1Box = view_.text(Control::N1Box);
  t.N2Box = view_.text(Control::N2Box);
  t.XC1 = view_.text(Control::XC1);
  t.YC1 = view_.text(Control::YC1);
  t.ZC1 = view_.text(Control::ZC1);
  t.XC2 = view_.text(Control::XC2);
  t.YC2 = view_.text(Control::YC2);
  t.ZC2 = view_.text(Control::ZC2);
  t.SABox = view_.text(Control::SABox);
  t.EABox = view_.text(Control::EABox);
  return t;
}

// The button's caption is the state of the command, read afresh when the handler runs. A release
// made during a run waits in the gate and acts on the caption it finds afterwards.
void TForm1::RepButtonMouseUp() {
  guarded([this] {
    const std::string caption = view_.text(Control::RepButton);
    if (caption == "CREATE") {
      const std::optional<CheckFailure> failure =
          checkParameters(fieldTexts(), decimalSeparator_, state_);
      if (failure) {
        dialogs_.showMessage(failure->message);
        // Only once the box is closed, so the focus lands in the window.
        if (const std::optional<Control> target = editFor(failure->focus))
          view_.focusWithTextSelected(*target);
        return;
      }
      // Set only after the checks pass, so a rejected entry leaves "CREATE" in place and the user
      // can correct it and try again.
      setRepCaption("WAIT");
      Replicate();
    } else if (caption == "DONE") {
      endProgram();
    }
    // "WAIT": a run is under way or stopped on an error; nothing to do.
  });
}

void TForm1::BrumoLinkPicDblClick() {
  guarded([this] {
    // The shell's answer does not matter: nothing is reported either way.
    static_cast<void>(shell_.openAddress(kMakerAddress));
  });
}

void TForm1::clearModeThenSnapshot(std::int32_t mode) {
  guarded([this, mode] {
    // Clearing comes first so that the snapshot shows its effect. If it fails, no snapshot is
    // taken and the window keeps its earlier contents.
    state_.HostApp.ClearMultiselection(mode);
    Selections();
  });
}

void TForm1::ClearSCMultiButtonClick() {
  clearModeThenSnapshot(host::kSectorMode);
}
void TForm1::ClearTHMultiButtonClick() {
  clearModeThenSnapshot(host::kThingMode);
}
void TForm1::ClearLTMultiButtonClick() {
  clearModeThenSnapshot(host::kLightMode);
}

void TForm1::ClearAllButtonClick() {
  guarded([this] {
    ClearMulti();
    Selections();
  });
}

void TForm1::RefreshButtonClick() {
  guarded([this] { Selections(); });
}

bool TForm1::rotateThingsChecked() const {
  return view_.checked(Control::RotateCheckBox);
}

std::int32_t TForm1::adjoinPairCount() const {
  return view_.listItemCount(Control::AdjoinSCList);
}

engine::AdjoinPair TForm1::adjoinPair(std::int32_t row) const {
  auto number = [this, row](Control list) {
    const std::string text = view_.listItem(list, row);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits 32 bits: "12" gives 12, while an empty text or
    // "12x" gives 0.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
  };
  return engine::AdjoinPair{number(Control::AdjoinSCList), number(Control::AdjoinSFList)};
}

// A run blocks the event loop, so each change is painted at once. Input is
// not run here: the user cannot act in the middle of a run, only close the
// window, which stops it at the next item (keepResponsive()).
void TForm1::showProgress(std::int32_t maximum) {
  view_.setProgressMaximum(Control::PBar, maximum);
  view_.setVisible(Control::PBar, true);
  view_.paintNow(Control::PBar);
}

void TForm1::stepProgress() {
  // The position is kept by the view alone. With a maximum of 4, position 3 steps to 4, and 4
  // steps to 0.
  int next = view_.progressPosition(Control::PBar) + 1;
  // Stepping past the end starts again from the beginning, as the platform's
  // progress bar does; a run stops one step short of it.
  if (next > view_.progressMaximum(Control::PBar)) next = 0;
  view_.setProgressPosition(Control::PBar, next);
  view_.paintNow(Control::PBar);
}

void TForm1::hideProgress() {
  view_.setVisible(Control::PBar, false);
  view_.paintNow(Control::PBar);
}

void TForm1::setRepCaption(std::string_view caption) {
  view_.setText(Control::RepButton, caption);
  view_.paintNow(Control::RepButton);
}

void TForm1::stopIfClosing() const {
  if (ending_ || gate_.closePending()) throw Abandoned{};
}

void TForm1::keepResponsive() {
  stopIfClosing();
  const auto now = clock_();
  if (now - lastPump_ < kPumpInterval) return;
  lastPump_ = now;
  // Once the program is ending its quit request is posted: it is the loop's
  // to take, not a pump's.
  if (gate_.running() && !ending_) view_.processPending();
  stopIfClosing();
}

void TForm1::whileWaiting(std::chrono::milliseconds waited) {
  if (gate_.running() && !ending_) view_.processPending();
  gate_.editorCallWaiting(waited);
}

void TForm1::closeRequested() {
  endProgram();
}

void TForm1::mousePressed(MouseButton button, std::optional<Control> under) {
  // A press on no control stores an empty target, which replaces an older one. Other buttons need
  // no record, as their release goes by the pointer.
  if (button == MouseButton::Left) leftPressTarget_ = under;
}

void TForm1::mouseReleased(MouseButton button, std::optional<Control> under) {
  std::optional<Control> target;
  if (button == MouseButton::Left) {
    // Taking the target also clears it, so a second left release without a new press does nothing.
    target = std::exchange(leftPressTarget_, std::nullopt);
  } else if (button == MouseButton::Right || button == MouseButton::Middle) {
    target = under;
  }
  if (!target) return;
  switch (*target) {
    case Control::LineButton:
      LineButtonMouseUp();
      break;
    case Control::GridButton:
      GridButtonMouseUp();
      break;
    case Control::ArcButton:
      ArcButtonMouseUp();
      break;
    case Control::RepButton:
      RepButtonMouseUp();
      break;
    default:
      break;
  }
}

// The type buttons and RepButton are left out because their mouse release already runs the
// handler; listing them here would run it twice for one click.
void TForm1::clicked(Control button) {
  switch (button) {
    case Control::ClearSCMultiButton:
      ClearSCMultiButtonClick();
      break;
    case Control::ClearTHMultiButton:
      ClearTHMultiButtonClick();
      break;
    case Control::ClearLTMultiButton:
      ClearLTMultiButtonClick();
      break;
    case Control::ClearAllButton:
      ClearAllButtonClick();
      break;
    case Control::RefreshButton:
      RefreshButtonClick();
      break;
    default:
      break;
  }
}

void TForm1::doubleClicked(Control control) {
  if (control == Control::BrumoLinkPic) BrumoLinkPicDblClick();
}

bool TForm1::keyActivates(Control button, ActivationKey) const {
  // RepButton reacts to mouse releases only, and is not the default button.
  return button != Control::RepButton;
}

void TForm1::localeChanged() {
  // Text already in the boxes is not rewritten; the next CREATE reads it with the new separator.
  readDecimalSeparator();
}

}  // namespace ui
