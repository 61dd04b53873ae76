/*
 * Gives Qt view tests a ready session: a level, its shared editor, an automation object and a
 * shown view, with level points converted to widget pixels.
 */
#pragma once

#include <QPointF>
#include <QTest>
#include <memory>

#include "MapFixtures.h"
#include "jedsim/view/LevelView.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view::testing {

// A view over the test level, shown at the fixed size.
struct ViewSession {
  std::shared_ptr<Editor> editor = testLevel();
  // Members initialise in declaration order, so the editor must stay above this.
  std::shared_ptr<SharedEditor> shared = std::make_shared<SharedEditor>(editor);
  host::JedApp app{host::Object(editor->application())};
  std::unique_ptr<LevelView> view;

  ViewSession() {
    view = std::make_unique<LevelView>(shared);
    view->setFrameInterval(0);
    view->resize(kViewWidth, kViewHeight);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
  }

  QPoint at(double x, double y) const { return view->toWidget(QPointF(x, y)).toPoint(); }
};

}  // namespace jedsim::view::testing
