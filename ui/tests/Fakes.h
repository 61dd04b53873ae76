#pragma once

#include <QPoint>
#include <QTableWidget>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "engine/SharedState.h"
#include "host/Runtime.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"
#include "ui/Shell.h"

namespace uitest {

// Records every box instead of showing it; never blocks.
class FakeDialogs : public ui::Dialogs {
 public:
  struct Box {
    bool errorReport = false;
    std::string text;
    // Which widget had the focus while the box was up.
    QWidget* focusDuring = nullptr;
  };
  void showMessage(const std::string& text) override {
    boxes.push_back({false, text, QApplication::focusWidget()});
  }
  void showErrorReport(const std::string& text) override {
    boxes.push_back({true, text, QApplication::focusWidget()});
  }
  std::vector<Box> boxes;
};

class FakeShell : public ui::Shell {
 public:
  bool openAddress(const std::string& address) override {
    opened.push_back(address);
    return answer;
  }
  std::vector<std::string> opened;
  bool answer = false;
};

// A window over a runtime with no editor registered; FormCreate is not run.
struct Window {
  engine::SharedState state;
  host::Runtime runtime;
  FakeDialogs dialogs;
  FakeShell shell;
  std::unique_ptr<ui::TForm1> form;

  Window() {
    runtime.initialize();
    form = std::make_unique<ui::TForm1>(state, runtime, dialogs, shell);
  }
  ~Window() {
    form.reset();
    state.HostApp.reset();
    runtime.shutdown();
  }
};

inline QString cellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

// Mouse input through the window, as the platform delivers it, so that the
// implicit grab of a press decides where its release goes.
inline QPoint inWindow(const QWidget* w, QPoint local = QPoint(-1, -1)) {
  if (local == QPoint(-1, -1)) local = w->rect().center();
  return w->mapTo(w->window(), local);
}

}  // namespace uitest
