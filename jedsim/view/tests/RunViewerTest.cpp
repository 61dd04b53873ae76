#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ViewFixtures.h"
#include "jedsim/view/RunViewer.h"

namespace jedsim::view {
namespace {

// A stand-in for the server: serve() blocks until stop().
struct FakeServer {
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
  std::atomic<int> stops{0};
  void serve() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stopped; });
  }
  void stop() {
    ++stops;
    // The flag changes under the mutex that serve() waits with, so the wake-up cannot be lost. If
    // stop() comes first, serve() finds the flag set and returns at once.
    const std::lock_guard lock(m);
    stopped = true;
    cv.notify_all();
  }
};

int run(std::function<void()> serve, std::function<void()> stop) {
  int argc = 1;
  char name[] = "jedsim";
  char* argv[] = {name, nullptr};
  return runViewer(argc, argv, std::make_shared<SharedEditor>(testing::testLevel()), "level.json",
                   std::move(serve), std::move(stop));
}

TEST(RunViewer, ClosingTheWindowStopsTheServer) {
  FakeServer server;
  // The timer fires only once events are being processed, so the window is closed from inside
  // run().
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->close();
  });
  EXPECT_EQ(run([&] { server.serve(); }, [&] { server.stop(); }), 0);
  EXPECT_EQ(server.stops.load(), 1);
}

TEST(RunViewer, AServerThatStopsOnItsOwnClosesTheWindow) {
  std::atomic<int> stops{0};
  EXPECT_EQ(run([] {}, [&] { ++stops; }), 0);
  EXPECT_EQ(stops.load(), 1);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
}

TEST(RunViewer, AServerFailureIsRethrownAfterTheWindowHasGone) {
  try {
    run([] { throw std::runtime_error("cannot serve"); }, [] {});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot serve");
  }
}

}  // namespace
}  // namespace jedsim::view
