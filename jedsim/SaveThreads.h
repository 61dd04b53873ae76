#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "jedsim/Editor.h"

namespace jedsim {

// A thread of its own, run until finish(): the stop flag, the wake-up and
// the join that the background jobs share. A job starts thread_ last in its
// constructor and calls finish() in its destructor.
class BackgroundThread {
 public:
  BackgroundThread() = default;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Raises the stop flag, wakes the thread and waits for it to end.
  void finish();

 protected:
  ~BackgroundThread() = default;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// A thread that writes copies of the level as they are posted, the latest
// first: a copy still waiting when a newer one comes is dropped. Its
// finish() writes what is still waiting first.
class BackgroundSaves : public BackgroundThread {
 public:
  explicit BackgroundSaves(std::function<void(const Editor&)> write);
  ~BackgroundSaves() { finish(); }

  void post(std::shared_ptr<const Editor> copy);

 private:
  void run();

  std::function<void(const Editor&)> write_;
  std::shared_ptr<const Editor> pending_;
};

// A thread that runs `tick` every IdleSave::kTick until finished.
class Ticks : public BackgroundThread {
 public:
  explicit Ticks(std::function<void()> tick);
  ~Ticks() { finish(); }

 private:
  void run();

  std::function<void()> tick_;
};

}  // namespace jedsim
