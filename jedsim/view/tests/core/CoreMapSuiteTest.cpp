// The map's behaviour suite against its core alone, with no toolkit linked.
#include <gtest/gtest.h>

#include <memory>

#include "CoreMapHarness.h"

namespace jedsim::view::testing {

INSTANTIATE_TEST_SUITE_P(Core, MapBehaviour,
                         ::testing::Values(MapViewKind{"Core",
                                                       [](std::shared_ptr<SharedEditor> shared) {
                                                         return std::make_unique<CoreMapHarness>(
                                                             std::move(shared));
                                                       }}),
                         mapViewKindName);

}  // namespace jedsim::view::testing
