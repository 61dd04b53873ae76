#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/SharedState.h"
#include "engine/WindowPort.h"
#include "host/Runtime.h"
#include "ui/Dialogs.h"
#include "ui/ParamChecks.h"
#include "ui/Shell.h"
#include "ui/View.h"

namespace ui {

// The tool's one window: the multiselection snapshot, the array parameters,
// the CREATE command and what the replication engine needs from a window.
// This is the window's behaviour, for every toolkit: it reaches its controls
// only through a View and hears the user only through ViewEvents.
class TForm1 : public engine::WindowPort, public ViewEvents {
 public:
  // Attaches itself to `view` until it is destroyed; reads the user's
  // decimal separator. Nothing is asked of the editor yet.
  TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell& shell,
         View& view);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Start-up: connect to the editor, check its version, set the start state,
  // apply the linear layout and take the first snapshot. When the editor is
  // missing or too old it tells the user and ends the program instead.
  void FormCreate();
  // Whether the program has been asked to end (the quit request is posted).
  bool ending() const { return ending_; }

  // Shows the fields of the current ArrayType; any other value changes nothing.
  void ShowBoxes();
  // Reads the editor's multiselection into the counts, grids, labels and the
  // adjoin lists. Editor failures propagate.
  void Selections();
  // Clears the editor's multiselection in every mode, 0 to 6.
  void ClearMulti();
  void Replicate();
  void AddSectors();
  void AddThings();
  void AddLights();

  // Event handlers. Each catches every failure and shows the default error
  // report; the window stays open.
  void LineButtonMouseUp();
  void GridButtonMouseUp();
  void ArcButtonMouseUp();
  void RepButtonMouseUp();
  void BrumoLinkPicDblClick();
  void ClearSCMultiButtonClick();
  void ClearTHMultiButtonClick();
  void ClearLTMultiButtonClick();
  void ClearAllButtonClick();
  void RefreshButtonClick();

  // The user's decimal character (UTF-8), "." when the locale gives none.
  const std::string& decimalSeparator() const { return decimalSeparator_; }

  // engine::WindowPort
  bool rotateThingsChecked() const override;
  std::int32_t adjoinPairCount() const override;
  engine::AdjoinPair adjoinPair(std::int32_t row) const override;
  void showProgress(std::int32_t maximum) override;
  void stepProgress() override;
  void hideProgress() override;
  void setRepCaption(std::string_view caption) override;

  // ViewEvents: the rules that turn raw input into handlers. A left release
  // belongs to the control its press began on, wherever the pointer is then;
  // a right or middle release to the control under the pointer. Releases run
  // the type buttons' and RepButton's handlers; clicks run the clear and
  // refresh buttons'; a double click runs the logo's. Space and Enter never
  // activate RepButton.
  void mousePressed(MouseButton button, std::optional<Control> under) override;
  void mouseReleased(MouseButton button, std::optional<Control> under) override;
  void clicked(Control button) override;
  void doubleClicked(Control control) override;
  bool keyActivates(Control button, ActivationKey key) const override;
  void localeChanged() override;

 private:
  void readDecimalSeparator();

  // Runs one handler; any failure becomes the default error report and the
  // rest of the handler is abandoned.
  template <class Body>
  void guarded(Body&& body);
  // The default error report for a caught failure.
  void reportFailure(std::exception_ptr failure);

  // Posts the quit request; the loop ends when it takes it.
  void endProgram();
  void applyArrayType(std::int32_t type);
  // Clears the editor's multiselection in one mode, then takes a snapshot.
  void clearModeThenSnapshot(std::int32_t mode);
  // Writes a snapshot's item numbers into a grid, three to a row.
  template <class ItemAt>
  void fillGrid(Control grid, std::int32_t count, ItemAt itemAt);
  FieldTexts fieldTexts() const;

  engine::SharedState& state_;
  host::Runtime& runtime_;
  Dialogs& dialogs_;
  Shell& shell_;
  View& view_;
  bool ending_ = false;
  std::string decimalSeparator_ = ".";
  // The control under the pointer when the left button went down.
  std::optional<Control> leftPressTarget_;
};

}  // namespace ui
