#include "jedsim/view/RunViewer.h"

#include <QApplication>
#include <exception>
#include <optional>
#include <thread>

#include "jedsim/view/ViewWindow.h"

namespace jedsim::view {

int runViewer(int& argc, char** argv, std::shared_ptr<SharedEditor> model, const QString& levelPath,
              std::function<void()> serve, std::function<void()> stop) {
  std::optional<QApplication> ownApp;
  if (QApplication::instance() == nullptr) ownApp.emplace(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);

  std::exception_ptr failure;
  int code = 0;
  {
    ViewWindow window(model, levelPath);
    window.show();
    std::thread server([&] {
      try {
        serve();
      } catch (...) {
        failure = std::current_exception();
      }
      // Posting is safe from any thread; it ends exec() when the server
      // stopped on a signal or failed.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    code = QApplication::exec();
    stop();
    server.join();
  }
  if (failure) std::rethrow_exception(failure);
  return code;
}

}  // namespace jedsim::view
