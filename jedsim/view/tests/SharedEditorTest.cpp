#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ViewFixtures.h"
#include "host/JedObjects.h"
#include "host/Object.h"
#include "jedsim/view/LevelView.h"
#include "jedsim/view/SharedEditor.h"

namespace jedsim::view {
namespace {

// Whether another thread could take the lock at this moment.
bool lockIsFree(const SharedEditor& shared) {
  bool free = false;
  std::thread probe([&] { free = shared.tryLock().owns_lock(); });
  probe.join();
  return free;
}

TEST(SharedEditor, EveryCallThroughItsApplicationHoldsTheLock) {
  auto editor = testing::testLevel();
  SharedEditor shared(editor);
  const long baseline = editor->liveHandles();
  std::vector<bool> freeDuringCall;
  // The listener runs inside each changing call.
  editor->setChangeListener([&] { freeDuringCall.push_back(lockIsFree(shared)); });
  {
    host::JedApp app{host::Object(shared.application())};
    struct Case {
      const char* name;
      std::function<void()> call;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"on the application", [&] { app.ClearMultiselection(0); }},
        {"on the level it answers", [&] { (void)app.Level().AddSector(); }},
        {"on a sector the level answers",
         [&] {
           std::int32_t i = 0;
           app.Level().GetSector(i).AddVertex(1.0, 2.0, 3.0);
         }},
        {"on a thing",
         [&] {
           std::int32_t i = 1;
           app.Level().GetThing(i).SetXYZ(0.5, 0.5, 0.0);
         }},
    };
    // clang-format on
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      freeDuringCall.clear();
      c.call();
      ASSERT_FALSE(freeDuringCall.empty());
      for (const bool free : freeDuringCall) EXPECT_FALSE(free);
      EXPECT_TRUE(lockIsFree(shared));
    }
    EXPECT_EQ(editor->things()[1].position[0], 0.5);
  }
  // Every handle, the guarded ones' inner handles included, went back.
  EXPECT_EQ(editor->liveHandles(), baseline);
}

TEST(SharedEditor, ErrorsPassThroughAndReleaseTheLock) {
  auto editor = testing::testLevel();
  SharedEditor shared(editor);
  host::JedApp app{host::Object(shared.application())};
  std::int32_t missing = 99;
  EXPECT_THROW((void)app.Level().GetSector(missing).NVertices(), host::HostError);
  EXPECT_TRUE(lockIsFree(shared));
  EXPECT_EQ(app.NMultiSelected(0), 1);
}

// The server's thread changes the level while the window paints it; the
// view must end up showing every change (and under a thread sanitizer the
// run must be clean).
TEST(SharedEditor, AViewFollowsChangesFromAServerThread) {
  testing::ViewSession s;
  constexpr int kThings = 300;
  std::atomic<bool> done{false};
  std::thread server([&] {
    host::JedApp app{host::Object(s.shared->application())};
    host::JedLevel level = app.Level();
    for (int i = 0; i < kThings; ++i) {
      std::int32_t t = level.AddThing();
      level.GetThing(t).SetXYZ(static_cast<double>(i % 8), static_cast<double>(i / 40), 0.0);
      if (i % 50 == 0) app.ClearMultiselection(3);
    }
    done = true;
  });
  while (!done) {
    QApplication::processEvents();
    (void)s.view->grab();
    (void)s.view->itemAt(QPointF(100, 100));
  }
  server.join();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return s.view->snapshot().things.size() == 2u + kThings; }, 5000));
  EXPECT_LT(s.view->postedRefreshes(), 2L * kThings);
}

}  // namespace
}  // namespace jedsim::view
