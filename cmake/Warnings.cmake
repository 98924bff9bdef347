# Only our own targets link this, so third-party headers keep their own habits.
add_library(vessik_warnings INTERFACE)
target_compile_options(vessik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  # Designated initializers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers
  # GCC 12 reports false maybe-uninitialized warnings inside libstdc++ under ASan at -O2.
  $<$<BOOL:${VESSIK_SANITIZE}>:-Wno-maybe-uninitialized>
  # GCC 12 at -O3 inlines libstdc++ deeply enough to report overlapping copies
  # of 2^63 bytes in string concatenation ("#" + text), and an engaged
  # std::optional's members as uninitialized, neither of which can happen; the
  # optimised build keeps both warnings but does not fail on them.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>
  # clang 18 and later report libstdc++ 12's own call of the deprecated
  # get_temporary_buffer inside std::stable_sort, from its system header, as
  # if our code made it; the GCC builds still report our own deprecated calls.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-deprecated-declarations>
  $<$<BOOL:${VESSIK_WERROR}>:-Werror>)
