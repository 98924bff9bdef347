# Only our own targets link this, so third-party headers keep their own habits.
add_library(vessik_warnings INTERFACE)
target_compile_options(vessik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  # Designated initializers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers
  # GCC 12 reports false maybe-uninitialized warnings inside libstdc++ under ASan at -O2.
  $<$<BOOL:${VESSIK_SANITIZE}>:-Wno-maybe-uninitialized>
  # GCC 12 at -O3 inlines libstdc++'s string concatenation ("#" + text) and then
  # reports overlapping copies of 2^63 bytes that cannot happen; the optimised
  # build keeps the warning but does not fail on it.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-error=restrict>
  $<$<BOOL:${VESSIK_WERROR}>:-Werror>)
