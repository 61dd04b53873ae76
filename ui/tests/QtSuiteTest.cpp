// The behaviour suite against the Qt view, on the offscreen platform.
#include <gtest/gtest.h>

#include <memory>

#include "QtHarness.h"
#include "behaviour/World.h"

namespace uitest {

INSTANTIATE_TEST_SUITE_P(Qt, Behaviour,
                         ::testing::Values(ViewKind{"Qt",
                                                    [] { return std::make_unique<QtHarness>(); }}),
                         viewKindName);

}  // namespace uitest
