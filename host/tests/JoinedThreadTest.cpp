#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "host/JoinedThread.h"

namespace {

using namespace std::chrono_literals;

// A body that ends only once let go, and says when it has.
struct Gate {
  std::atomic<bool> letGo{false};
  std::atomic<bool> ended{false};
  void run() {
    while (!letGo.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    ended = true;
  }
};

TEST(JoinedThread, JoinWaitsForTheBodyToEnd) {
  Gate gate;
  host::JoinedThread t([&] { gate.run(); });
  EXPECT_TRUE(t.joinable());
  gate.letGo = true;
  t.join();
  EXPECT_TRUE(gate.ended);
  EXPECT_FALSE(t.joinable());
  t.join();  // nothing left to wait for
}

TEST(JoinedThread, TheOwnerWaitsForItsThreadHoweverItLetsGo) {
  Gate destroyed;
  {
    host::JoinedThread t([&] { destroyed.run(); });
    destroyed.letGo = true;
  }
  EXPECT_TRUE(destroyed.ended);

  // Another thread moved over a running one: the first is waited for.
  Gate replaced, replacing;
  host::JoinedThread t([&] { replaced.run(); });
  replaced.letGo = true;
  t = host::JoinedThread([&] { replacing.run(); });
  EXPECT_TRUE(replaced.ended);
  EXPECT_TRUE(t.joinable());
  replacing.letGo = true;

  // Moved out: the new owner waits, the old has nothing.
  host::JoinedThread moved(std::move(t));
  EXPECT_FALSE(t.joinable());
  moved.join();
  EXPECT_TRUE(replacing.ended);
}

}  // namespace
