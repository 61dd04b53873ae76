#include "jedsim/OrderedPieces.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace jedsim {
namespace {

// A count that threads wait on: read and raised without a lock, slept on
// only when it is not yet what a thread needs. A raise looks for sleepers
// after it is made and a sleeper counts itself before it looks at the count
// (both in one order for every thread), so a raise is never missed.
class Count {
 public:
  std::size_t get() const { return value_.load(); }
  void set(std::size_t v) {
    value_.store(v);
    if (sleepers_.load() == 0) return;
    { const std::lock_guard lock(mutex_); }
    woken_.notify_all();
  }
  template <class Ready>
  void waitFor(Ready ready) {
    if (ready(value_.load())) return;
    std::unique_lock lock(mutex_);
    ++sleepers_;
    woken_.wait(lock, [&] { return ready(value_.load()); });
    --sleepers_;
  }

 private:
  std::atomic<std::size_t> value_{0};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// What the makers and the writer share. Piece i is made in slot i % ahead,
// once the writer is done with piece i - ahead there: a slot keeps its room
// from piece to piece, and each thread waits only on the one count it needs
// (the writer on the slot's piece, a maker on the writer's place).
struct Shared {
  struct Slot {
    std::string text;
    std::exception_ptr failure;
    Count made;  // the number of the piece in it, plus one
  };

  Shared(std::size_t count, std::size_t held)
      : pieces(count), ahead(held), slots(std::make_unique<Slot[]>(held)) {}

  const std::size_t pieces, ahead;
  std::unique_ptr<Slot[]> slots;
  std::atomic<std::size_t> next{0};  // the first piece no maker has taken
  Count written;                     // the pieces the writer is done with
  std::atomic<bool> stopping{false};
};

void make(Shared& s, const std::vector<MakePiece>& pieces, unsigned maker) {
  for (;;) {
    const std::size_t i = s.next.fetch_add(1);
    if (i >= s.pieces) return;
    s.written.waitFor([&](std::size_t w) { return i < w + s.ahead; });
    if (s.stopping.load()) return;
    Shared::Slot& slot = s.slots[i % s.ahead];
    slot.text.clear();
    slot.failure = nullptr;
    try {
      pieces[i](slot.text, maker);
    } catch (...) {
      slot.failure = std::current_exception();
    }
    slot.made.set(i + 1);
  }
}

}  // namespace

void writeInOrder(const std::vector<MakePiece>& pieces, unsigned makers, std::size_t ahead,
                  const std::function<void(const std::string&)>& write) {
  Shared s(pieces.size(), ahead < 1 ? 1 : ahead);
  std::vector<std::thread> threads;
  // Stops and joins the makers however this ends, a throwing write included:
  // every maker waiting for room is let through, to see the stop.
  struct Joined {
    Shared& s;
    std::vector<std::thread>& threads;
    ~Joined() {
      s.stopping.store(true);
      s.written.set(std::numeric_limits<std::size_t>::max() / 2);
      for (auto& t : threads) t.join();
    }
  } joined{s, threads};
  for (unsigned m = 0; m < (makers < 1 ? 1 : makers); ++m)
    threads.emplace_back(make, std::ref(s), std::cref(pieces), m);

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Shared::Slot& slot = s.slots[i % s.ahead];
    slot.made.waitFor([i](std::size_t m) { return m == i + 1; });
    if (slot.failure) std::rethrow_exception(slot.failure);
    write(slot.text);
    s.written.set(i + 1);
  }
}

}  // namespace jedsim
