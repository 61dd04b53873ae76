#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <memory>

#include "jedsim/view/LevelView.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view {

// The stand-in editor's window: the level map and a status line with the
// multiselection counts and, while the pointer rests on an item, its index.
class ViewWindow : public QMainWindow {
  Q_OBJECT

 public:
  ViewWindow(std::shared_ptr<SharedEditor> model, const QString& levelPath,
             QWidget* parent = nullptr);

  LevelView* view() const { return view_; }
  QString countsText() const { return counts_->text(); }

  // "2 sectors, 1 thing, 0 lights selected"
  static QString countsLine(int sectors, int things, int lights);

 private:
  LevelView* view_;
  QLabel* counts_;
};

}  // namespace jedsim::view
