/*
 * Puts the level map in a main window, titled with the level's file name, and shows in the status
 * bar what the map's signals report about selection and hover.
 */
#include "jedsim/view/ViewWindow.h"

#include <QFileInfo>
#include <QStatusBar>

namespace jedsim::view {

ViewWindow::ViewWindow(std::shared_ptr<SharedEditor> model, const QString& levelPath,
                       QWidget* parent)
    : QMainWindow(parent), view_(new LevelView(std::move(model), this)), counts_(new QLabel(this)) {
  const QString name =
      levelPath.isEmpty() ? QStringLiteral("(no file)") : QFileInfo(levelPath).fileName();
  setWindowTitle(QStringLiteral("%1 - jedsim").arg(name));
  setCentralWidget(view_);
  // A permanent widget stays visible while showMessage puts the hover text beside it.
  statusBar()->addPermanentWidget(counts_);
  // Signals sent before the connection below would not reach the label, so its first text comes
  // from the snapshot.
  const LevelSnapshot& s = view_->snapshot();
  counts_->setText(countsLine(static_cast<int>(s.selectedSectors),
                              static_cast<int>(s.selectedThings),
                              static_cast<int>(s.selectedLights)));
  connect(view_, &LevelView::selectionChanged, this, [this](int sectors, int things, int lights) {
    counts_->setText(countsLine(sectors, things, lights));
  });
  connect(view_, &LevelView::hoverChanged, this, [this](const QString& text) {
    if (text.isEmpty())
      statusBar()->clearMessage();
    else
      statusBar()->showMessage(text);
  });
  resize(900, 640);
  view_->setFocus();
}

QString ViewWindow::countsLine(int sectors, int things, int lights) {
  return QString::fromStdString(MapCore::countsLine(sectors, things, lights));
}

}  // namespace jedsim::view
