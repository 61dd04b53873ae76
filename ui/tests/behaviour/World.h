#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ViewHarness.h"
#include "engine/SharedState.h"
#include "host/Runtime.h"
#include "jedsim/Editor.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/Shell.h"

namespace uitest {

// Records every box instead of showing it, with the control that had the
// focus while it was up; never blocks.
class RecordingDialogs : public ui::Dialogs {
 public:
  struct Box {
    bool errorReport = false;
    std::string text;
    std::optional<ui::Control> focusDuring;
  };
  void showMessage(const std::string& text) override { boxes.push_back({false, text, focus()}); }
  void showErrorReport(const std::string& text) override { boxes.push_back({true, text, focus()}); }
  std::function<std::optional<ui::Control>()> focus = [] { return std::nullopt; };
  std::vector<Box> boxes;
};

class RecordingShell : public ui::Shell {
 public:
  bool openAddress(const std::string& address) override {
    opened.push_back(address);
    if (during) std::exchange(during, nullptr)();
    return answer;
  }
  std::vector<std::string> opened;
  bool answer = false;
  // Runs inside the next call of the shell, once, as the platform's loop
  // may run the window's input while the shell starts a program.
  std::function<void()> during;
};

// One call as "Object.Member(args)" or "Object.Member=value", integers bare.
std::string describeCall(const jedsim::CallRecord& c);

// The window as the program builds it, over one view, with the in-process
// stand-in editor registered as "JED.App" unless told otherwise. FormCreate
// is not run.
struct World {
  enum class Editor { Registered, None };

  explicit World(const ViewKind& kind, Editor registered = Editor::Registered);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // FormCreate, then show the window as the program does.
  ::testing::AssertionResult open();

  // A left click: press and release over the control.
  void click(ui::Control c);
  void clickWith(ui::MouseButton button, ui::Control c);
  std::string text(ui::Control c) const { return harness->view().text(c); }
  bool shown(ui::Control c) const { return harness->shown(c); }
  std::vector<std::string> cells(ui::Control grid) const;
  std::vector<std::pair<int, int>> pairs() const;

  // The level and its selections.
  void addSectors(int count, int surfaces = 4);
  void adjoin(int sectorA, int surfaceA, int sectorB, int surfaceB);
  void addThings(int count);
  void addLights(int count);
  void selectAll(int mode, std::initializer_list<int> items);
  void startRecording();
  std::vector<std::string> calls() const;
  // How many recorded calls have this text.
  int callCount(const std::string& call) const;

  // Makes the editor's application object (as the registered factory makes
  // it) answer the next call of `member` slowly, as a backend that blocks on
  // the other side does: the call first runs `whileSlow`, then calls the
  // window's whileWaiting() kWaitSlices times, a slice longer each time,
  // then is made.
  static constexpr int kWaitSlices = 3;
  void slowCall(std::string member, std::function<void()> whileSlow);
  // The same, but the backend's waits go on past host::kHungCall: a call
  // that hangs for the window, then is made after all.
  void hungCall(std::string member, std::function<void()> whileHung);
  // Runs `action` when `member` is next called, before the call is made.
  void onCall(std::string member, std::function<void()> action);

  std::shared_ptr<jedsim::Editor> editor = std::make_shared<jedsim::Editor>();
  engine::SharedState state;
  host::Runtime runtime;
  RecordingDialogs dialogs;
  RecordingShell shell;
  std::unique_ptr<ViewHarness> harness;
  std::unique_ptr<ui::TForm1> form;
  // How often the window ended the process at once (the stand-in returns).
  int endNowCalls = 0;
  std::string slowMember;
  std::function<void()> whileSlow;
  int slowWaits = 0;
};

// The suite: every behaviour test runs once for each view it is
// instantiated with (INSTANTIATE_TEST_SUITE_P(Name, Behaviour, ...)).
class Behaviour : public ::testing::TestWithParam<ViewKind> {
 protected:
  World world(World::Editor registered = World::Editor::Registered) const {
    return World(GetParam(), registered);
  }
};

}  // namespace uitest
