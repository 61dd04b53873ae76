// The map's behaviour suite against the Win32 view, under Wine, with real
// input.
#include <gtest/gtest.h>

#include <memory>

#include "Win32MapHarness.h"

namespace jedsim::view::testing {

INSTANTIATE_TEST_SUITE_P(Win32, MapBehaviour,
                         ::testing::Values(MapViewKind{"Win32",
                                                       [](std::shared_ptr<SharedEditor> shared) {
                                                         return std::make_unique<Win32MapHarness>(
                                                             std::move(shared));
                                                       }}),
                         mapViewKindName);

}  // namespace jedsim::view::testing
