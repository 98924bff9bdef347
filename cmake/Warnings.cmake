# Only our own targets link this, so third-party headers keep their own habits.
add_library(vessik_warnings INTERFACE)
target_compile_options(vessik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  # Designated initializers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers
  # GCC 12 reports false maybe-uninitialized warnings inside libstdc++ under ASan at -O2.
  $<$<BOOL:${VESSIK_SANITIZE}>:-Wno-maybe-uninitialized>
  $<$<BOOL:${VESSIK_WERROR}>:-Werror>)
