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
#
# Under Wine every process start costs about half a second, so there a test
# program is one CTest test (its failing cases are named in the output), and
# nothing runs the program at build time.
function(zimbrel_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES TIMEOUT 900 LABELS wine)
  else()
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
