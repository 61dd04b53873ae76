// The window's behaviour suite against the Win32 view, under Wine, with real
// input.
#include <gtest/gtest.h>

#include <memory>

#include "Win32Harness.h"
#include "behaviour/World.h"

namespace uitest {

INSTANTIATE_TEST_SUITE_P(Win32, Behaviour,
                         ::testing::Values(ViewKind{
                             "Win32", [] { return std::make_unique<wintest::Win32Harness>(); }}),
                         viewKindName);

}  // namespace uitest
