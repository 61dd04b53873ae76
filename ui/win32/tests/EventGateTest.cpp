/*
 * Checks the order in which the gate runs handlers. One delivered while another runs waits for it
 * to finish, first in, first out. Closing the gate drops those waiting and refuses later ones,
 * while an exception keeps them for the next delivery.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/EventGate.h"

namespace {

using Log = std::vector<std::string>;

TEST(EventGate, AnEventArrivingDuringAHandlerRunsAfterItInArrivalOrder) {
  ui::EventGate gate;
  Log log;
  gate.deliver([&] {
    log.push_back("a starts");
    gate.deliver([&] { log.push_back("b"); });
    gate.deliver([&] {
      log.push_back("c starts");
      gate.deliver([&] { log.push_back("d"); });
      log.push_back("c ends");
    });
    // Only b and c wait here; d is queued once c runs.
    EXPECT_EQ(gate.waiting(), 2u);
    log.push_back("a ends");
  });
  EXPECT_EQ(log, (Log{"a starts", "a ends", "b", "c starts", "c ends", "d"}));
  EXPECT_FALSE(gate.running());
  EXPECT_EQ(gate.waiting(), 0u);
  gate.deliver([&] { log.push_back("e"); });
  EXPECT_EQ(log.back(), "e");
}

TEST(EventGate, NothingRunsOnceTheProgramIsEnding) {
  ui::EventGate gate;
  Log log;
  gate.deliver([&] {
    gate.deliver([&] { log.push_back("queued before the end"); });
    gate.close();
    gate.deliver([&] { log.push_back("queued after the end"); });
    // Closing does not cut short the handler that asked for it.
    log.push_back("ending handler finishes");
  });
  gate.deliver([&] { log.push_back("later"); });
  EXPECT_EQ(log, (Log{"ending handler finishes"}));
  EXPECT_TRUE(gate.closed());
}

TEST(EventGate, AHandlerThatThrowsLeavesTheGateOpenAndTheQueueForLater) {
  ui::EventGate gate;
  Log log;
  EXPECT_THROW(gate.deliver([&] {
    gate.deliver([&] { log.push_back("waited"); });
    throw std::runtime_error("escaped");
  }),
               std::runtime_error);
  EXPECT_FALSE(gate.running());
  EXPECT_EQ(gate.waiting(), 1u);
  // The new handler runs first, then the one left waiting by the throw.
  gate.deliver([&] { log.push_back("next"); });
  EXPECT_EQ(log, (Log{"next", "waited"}));
}

}  // namespace
