#include "jedsim/OrderedPieces.h"

#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

namespace jedsim {
namespace {

// What the makers and the writer share. Piece i is made in slot i % ahead,
// once the writer is done with piece i - ahead there: a slot keeps its room
// from piece to piece, and nothing waits on a lock, only on the one counter
// it needs (the writer on the slot's piece, a maker on the writer's place).
struct Shared {
  struct Slot {
    std::string text;
    std::exception_ptr failure;
    std::atomic<std::size_t> made{0};  // the number of the piece in it, plus one
  };

  Shared(std::size_t count, std::size_t held)
      : pieces(count), ahead(held), slots(std::make_unique<Slot[]>(held)) {}

  const std::size_t pieces, ahead;
  std::unique_ptr<Slot[]> slots;
  std::atomic<std::size_t> next{0};     // the first piece no maker has taken
  std::atomic<std::size_t> written{0};  // the pieces the writer is done with
  std::atomic<bool> stopping{false};
};

void make(Shared& s, const std::vector<MakePiece>& pieces, unsigned maker) {
  for (;;) {
    const std::size_t i = s.next.fetch_add(1);
    if (i >= s.pieces) return;
    for (std::size_t w = s.written.load(std::memory_order_acquire); i >= w + s.ahead;
         w = s.written.load(std::memory_order_acquire))
      s.written.wait(w, std::memory_order_acquire);
    if (s.stopping.load()) return;
    Shared::Slot& slot = s.slots[i % s.ahead];
    slot.text.clear();
    slot.failure = nullptr;
    try {
      pieces[i](slot.text, maker);
    } catch (...) {
      slot.failure = std::current_exception();
    }
    slot.made.store(i + 1, std::memory_order_release);
    slot.made.notify_all();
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
      s.written.store(std::numeric_limits<std::size_t>::max() / 2, std::memory_order_release);
      s.written.notify_all();
      for (auto& t : threads) t.join();
    }
  } joined{s, threads};
  for (unsigned m = 0; m < (makers < 1 ? 1 : makers); ++m)
    threads.emplace_back(make, std::ref(s), std::cref(pieces), m);

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Shared::Slot& slot = s.slots[i % s.ahead];
    for (std::size_t m = slot.made.load(std::memory_order_acquire); m != i + 1;
         m = slot.made.load(std::memory_order_acquire))
      slot.made.wait(m, std::memory_order_acquire);
    if (slot.failure) std::rethrow_exception(slot.failure);
    write(slot.text);
    s.written.store(i + 1, std::memory_order_release);
    s.written.notify_all();
  }
}

}  // namespace jedsim
