#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "jedsim/view/SharedEditor.h"

namespace jedsim::view {

// Runs the window on the calling (main) thread and `serve` on a thread of
// its own, until the window is closed or `serve` returns (a stop signal).
// Closing the window calls `stop` (which must make `serve` return) and joins
// the serving thread; an exception thrown by `serve` is rethrown here after
// the window has gone. Returns the Qt event loop's exit code.
//
// `serve` must hand out model->application() handles only, so every call is
// serialised with the window's reads.
int runViewer(int& argc, char** argv, std::shared_ptr<SharedEditor> model, const QString& levelPath,
              std::function<void()> serve, std::function<void()> stop);

}  // namespace jedsim::view
