/*
 * Runs background saves and periodic ticks, each on a thread that sleeps on the shared condition
 * variable until there is work, a timeout or the stop flag.
 */
#include "jedsim/SaveThreads.h"

#include <utility>

#include "jedsim/IdleSave.h"

namespace jedsim {

void BackgroundThread::finish() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

BackgroundSaves::BackgroundSaves(std::function<void(const Editor&)> write)
    : write_(std::move(write)) {
  thread_ = std::thread([this] { run(); });
}

void BackgroundSaves::post(std::shared_ptr<const Editor> copy) {
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(copy);
  }
  cv_.notify_one();
}

void BackgroundSaves::run() {
  for (;;) {
    std::shared_ptr<const Editor> copy;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return pending_ || stopping_; });
      // Tested instead of stopping_, so a copy still pending at finish() is written before the
      // thread ends.
      if (!pending_) return;
      copy = std::move(pending_);
    }
    write_(*copy);
  }
}

Ticks::Ticks(std::function<void()> tick) : tick_(std::move(tick)) {
  thread_ = std::thread([this] { run(); });
}

void Ticks::run() {
  std::unique_lock lock(mutex_);
  while (!cv_.wait_for(lock, IdleSave::kTick, [this] { return stopping_; })) {
    // Released while tick_ runs, so finish() can raise the flag without waiting for the tick.
    lock.unlock();
    tick_();
    lock.lock();
  }
}

}  // namespace jedsim
