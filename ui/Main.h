#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/SharedState.h"
#include "engine/WindowPort.h"
#include "host/Runtime.h"
#include "host/Waiting.h"
#include "ui/Dialogs.h"
#include "ui/EventGate.h"
#include "ui/ParamChecks.h"
#include "ui/Shell.h"
#include "ui/View.h"

namespace ui {

// A backend's waits on the editor, for a backend made before the window and
// kept until after it is gone: passed on to the window while it is attached.
class WaitingRelay : public host::Waiting {
 public:
  void attach(host::Waiting* window) { window_ = window; }
  void whileWaiting(std::chrono::milliseconds waited) override {
    if (window_) window_->whileWaiting(waited);
  }

 private:
  host::Waiting* window_ = nullptr;
};

// The tool's one window: the multiselection snapshot, the array parameters,
// the CREATE command and what the replication engine needs from a window.
// This is the window's behaviour, for every toolkit: it reaches its controls
// only through a View and hears the user only through ViewEvents, which
// reach it through its gate: one handler at a time, and a close request
// ends the program even while one runs.
//
// While a handler waits on the editor or works through a long loop of calls,
// the window still takes its close request: the engine's copiers and the
// snapshot call keepResponsive() once per item, which lets the view take
// what the platform has pending at most every kPumpInterval, and a backend
// that blocks on the editor calls whileWaiting(). A close taken during a run
// stops it at the next item: the item in hand is finished, nothing later is
// started, and the program ends as it does from its loop, letting go of the
// editor's objects. A call that hangs ends the process at once.
class TForm1 : public engine::WindowPort, public ViewEvents, public host::Waiting {
 public:
  // The longest the window goes without taking its pending messages while
  // a handler works through the editor's answers.
  static constexpr std::chrono::milliseconds kPumpInterval{50};
  // How long start-up may wait on the editor before the window is shown
  // anyway, so that its close box can end the tool.
  static constexpr std::chrono::milliseconds kStartupPatience{1000};

  // Attaches its gate to `view` until it is destroyed; reads the user's
  // decimal separator. Nothing is asked of the editor yet. A close request
  // while a handler runs ends the process with exitAtOnce() unless
  // setEndNow() gives another way.
  TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell& shell,
         View& view);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // How the process ends at once (see EndNow).
  void setEndNow(EndNow endNow) { gate_.setEndNow(std::move(endNow)); }
  // The clock the pump interval is measured by; the steady clock unless a
  // test gives its own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void setClock(Clock clock) { clock_ = std::move(clock); }
  const EventGate& gate() const { return gate_; }

  // Start-up: connect to the editor, check its version, set the start state,
  // apply the linear layout and take the first snapshot. When the editor is
  // missing or too old it tells the user and ends the program instead. It
  // runs as a handler: input waits for it (and is dropped when start-up ends
  // the program), and a close request while it waits on the editor ends the
  // process. The window is shown once it has taken kStartupPatience, with
  // the linear layout already applied.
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
  // Lets the view take its pending messages when kPumpInterval has passed
  // since it last did. Once a close request is pending (or the program
  // ending), the handler is abandoned quietly: it stops before the next item.
  void keepResponsive() override;

  // host::Waiting: a backend waits on the editor; the view takes its pending
  // messages (input is held back, a close request is kept pending), and with
  // a close pending a call that has waited host::kHungCall ends the process.
  void whileWaiting(std::chrono::milliseconds waited) override;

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
  // Ends the program; the gate delivers it once the running handler, if
  // any, has stopped.
  void closeRequested() override;

 private:
  // Thrown through a handler abandoned because the program is ending.
  struct Abandoned {};

  void readDecimalSeparator();
  // FormCreate's work, inside its handler.
  void startUp();
  // Abandons the running handler once a close is pending: called where
  // nothing is half made.
  void stopIfClosing() const;

  // Runs one handler; any failure becomes the default error report and the
  // rest of the handler is abandoned.
  template <class Body>
  void guarded(Body&& body);
  // The default error report for a caught failure.
  void reportFailure(std::exception_ptr failure);

  // Posts the quit request; the loop ends when it takes it.
  void endProgram();
  void applyArrayType(std::int32_t type);
  // ShowBoxes for `type`, whatever ArrayType holds.
  void applyLayout(std::int32_t type);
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
  EventGate gate_;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::time_point lastPump_{};
  bool ending_ = false;
  std::string decimalSeparator_ = ".";
  // The control under the pointer when the left button went down.
  std::optional<Control> leftPressTarget_;
};

}  // namespace ui
