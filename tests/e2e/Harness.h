#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/SharedState.h"
#include "host/Runtime.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/qt/QtShell.h"
#include "ui/qt/QtView.h"
#include "ui/qt/TypeButton.h"

class QLineEdit;
class QWidget;

namespace e2e {

// A fixture level from tests/e2e/levels.
nlohmann::json loadLevel(const std::string& name);
nlohmann::json readJsonFile(const std::string& path);

// A fresh private directory (mode 0700) that stands in for the user's
// runtime directory, removed with everything in it at the end.
class RuntimeDir {
 public:
  RuntimeDir();
  ~RuntimeDir();
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Where a server registered as "JED.App" puts its socket.
  std::string socketPath() const { return path_ + "/zimbrel/JED.App.sock"; }

 private:
  std::string path_;
};

// The stand-in editor as its own process, serving one level in its own
// runtime directory, which this process then uses as well. It saves the level
// when it is stopped, and logs every call it receives.
class EditorProcess {
 public:
  explicit EditorProcess(const nlohmann::json& level);
  ~EditorProcess();
  EditorProcess(const EditorProcess&) = delete;
  EditorProcess& operator=(const EditorProcess&) = delete;

  // Starts the editor and waits until it has registered. `extraArgs` go
  // after the usual ones (the fault switches "--fail-at N", "--exit-at N").
  ::testing::AssertionResult start(const QStringList& extraArgs = {});
  // Stops it with SIGTERM and reads the level it saved on the way out.
  ::testing::AssertionResult stop(nlohmann::json& saved);
  // Ends it with SIGKILL, as a crash would: it unregisters nothing, so its
  // socket file stays behind.
  ::testing::AssertionResult kill();
  // Waits for it to end by itself; the result names the code it ended with.
  ::testing::AssertionResult waitForExit(int expectedCode);

  bool running() const { return process_.state() != QProcess::NotRunning; }
  // The process id while it runs, else 0.
  qint64 pid() const { return process_.processId(); }
  // The calls logged so far, one per line.
  std::vector<std::string> calls() const;
  // What it has written to standard error since the last look.
  std::string standardError() { return process_.readAllStandardError().toStdString(); }
  const RuntimeDir& dir() const { return dir_; }

 private:
  RuntimeDir dir_;
  QProcess process_;
};

// Records every box instead of showing it; never blocks.
class RecordingDialogs : public ui::Dialogs {
 public:
  struct Box {
    bool errorReport = false;
    std::string text;
  };
  void showMessage(const std::string& text) override { boxes.push_back({false, text}); }
  void showErrorReport(const std::string& text) override { boxes.push_back({true, text}); }
  std::vector<Box> boxes;
};

// The tool's window as the program builds it: the Qt view with the window's
// core over it, which goes before the view does.
class Window : public ui::QtView {
 public:
  Window(engine::SharedState& state, host::Runtime& runtime, ui::Dialogs& dialogs, ui::Shell& shell)
      : core(state, runtime, dialogs, shell, *this) {}
  void FormCreate() { core.FormCreate(); }
  bool ending() const { return core.ending(); }
  std::int32_t adjoinPairCount() const { return core.adjoinPairCount(); }

  ui::TForm1 core;

  // The controls under their own names, through the view's accessor.
  template <class W>
  W* control(ui::Control c) const {
    return static_cast<W*>(widget(c));
  }
  QLabel* const SectorText = control<QLabel>(ui::Control::SectorText);
  QPushButton* const ClearSCMultiButton = control<QPushButton>(ui::Control::ClearSCMultiButton);
  QTableWidget* const SGrid = control<QTableWidget>(ui::Control::SGrid);
  QLabel* const ThingText = control<QLabel>(ui::Control::ThingText);
  QPushButton* const ClearTHMultiButton = control<QPushButton>(ui::Control::ClearTHMultiButton);
  QTableWidget* const TGrid = control<QTableWidget>(ui::Control::TGrid);
  QLabel* const LightText = control<QLabel>(ui::Control::LightText);
  QPushButton* const ClearLTMultiButton = control<QPushButton>(ui::Control::ClearLTMultiButton);
  QTableWidget* const LGrid = control<QTableWidget>(ui::Control::LGrid);
  QPushButton* const ClearAllButton = control<QPushButton>(ui::Control::ClearAllButton);
  QPushButton* const RefreshButton = control<QPushButton>(ui::Control::RefreshButton);
  QLabel* const OptionsText = control<QLabel>(ui::Control::OptionsText);
  ui::TypeButton* const LineButton = control<ui::TypeButton>(ui::Control::LineButton);
  ui::TypeButton* const GridButton = control<ui::TypeButton>(ui::Control::GridButton);
  ui::TypeButton* const ArcButton = control<ui::TypeButton>(ui::Control::ArcButton);
  QLabel* const BrumoLinkPic = control<QLabel>(ui::Control::BrumoLinkPic);
  QLabel* const NumText = control<QLabel>(ui::Control::NumText);
  QLabel* const UText = control<QLabel>(ui::Control::UText);
  QLineEdit* const N1Box = control<QLineEdit>(ui::Control::N1Box);
  QLabel* const VText = control<QLabel>(ui::Control::VText);
  QLineEdit* const N2Box = control<QLineEdit>(ui::Control::N2Box);
  QLabel* const C1Text = control<QLabel>(ui::Control::C1Text);
  QLabel* const X1Text = control<QLabel>(ui::Control::X1Text);
  QLabel* const Y1Text = control<QLabel>(ui::Control::Y1Text);
  QLabel* const Z1Text = control<QLabel>(ui::Control::Z1Text);
  QLineEdit* const XC1 = control<QLineEdit>(ui::Control::XC1);
  QLineEdit* const YC1 = control<QLineEdit>(ui::Control::YC1);
  QLineEdit* const ZC1 = control<QLineEdit>(ui::Control::ZC1);
  QLabel* const C2Text = control<QLabel>(ui::Control::C2Text);
  QLabel* const X2Text = control<QLabel>(ui::Control::X2Text);
  QLabel* const Y2Text = control<QLabel>(ui::Control::Y2Text);
  QLabel* const Z2Text = control<QLabel>(ui::Control::Z2Text);
  QLineEdit* const XC2 = control<QLineEdit>(ui::Control::XC2);
  QLineEdit* const YC2 = control<QLineEdit>(ui::Control::YC2);
  QLineEdit* const ZC2 = control<QLineEdit>(ui::Control::ZC2);
  QLabel* const SAText = control<QLabel>(ui::Control::SAText);
  QLineEdit* const SABox = control<QLineEdit>(ui::Control::SABox);
  QLabel* const EAText = control<QLabel>(ui::Control::EAText);
  QLineEdit* const EABox = control<QLineEdit>(ui::Control::EABox);
  QCheckBox* const RotateCheckBox = control<QCheckBox>(ui::Control::RotateCheckBox);
  QLabel* const RotateText = control<QLabel>(ui::Control::RotateText);
  QProgressBar* const PBar = control<QProgressBar>(ui::Control::PBar);
  QPushButton* const RepButton = control<QPushButton>(ui::Control::RepButton);
  QListWidget* const AdjoinSCList = control<QListWidget>(ui::Control::AdjoinSCList);
  QListWidget* const AdjoinSFList = control<QListWidget>(ui::Control::AdjoinSFList);
};

// The tool's window built as the program builds it, connected to whatever
// editor is registered in the current runtime directory, shown and active.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // FormCreate, show, and wait until the window is exposed and active.
  ::testing::AssertionResult open();
  // FormCreate alone, whatever it ends in (see TForm1::ending()).
  void create();
  // Show the created window and wait until it is exposed and active.
  ::testing::AssertionResult show();
  // Destroys the window and releases the editor's object, as the program
  // does at its end: the editor sees its client go away.
  void close();

  Window& form() { return *form_; }
  engine::SharedState& state() { return state_; }
  RecordingDialogs& dialogs() { return dialogs_; }

  // A left click as the platform delivers it, through the window, so the
  // press decides which control gets the release.
  void click(QWidget* control);
  // Selects the edit's whole text and types `text` over it.
  void type(QLineEdit* edit, const std::string& text);

 private:
  host::Runtime runtime_;
  engine::SharedState state_;
  RecordingDialogs dialogs_;
  ui::DesktopShell shell_;
  std::unique_ptr<Window> form_;
};

// Runs the event loop as the program does and `action` (user input) from
// inside it; true when the loop then stops on its own (within seconds).
bool loopEndsAfter(const std::function<void()>& action);

enum class ArrayKind { Linear, Rectangular, Circular };
QWidget* typeButton(Window& form, ArrayKind kind);

// One edit and the text typed into it.
struct FieldText {
  QLineEdit* const Window::*edit;
  const char* text;
};

// Presses the array-type button, then types every field in order.
void enterParameters(Session& session, ArrayKind kind, const std::vector<FieldText>& fields);

}  // namespace e2e
