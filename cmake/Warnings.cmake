# One interface target carries the warning and floating-point flags for every
# target of the project. Every floating-point step is ordered by hand, so the
# compiler must neither contract a*b+c into a fused multiply-add nor reorder.
add_library(zimbrel_flags INTERFACE)
target_compile_options(zimbrel_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -ffp-contract=off -fno-fast-math
  $<$<BOOL:${ZIMBREL_WERROR}>:-Werror>)

# Registers a GoogleTest program with CTest. Every test gets a timeout, so a
# modal box that nothing closes fails its test instead of stalling the run.
function(zimbrel_add_gtest target)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
