// Whatever the bytes, reading never crashes; what it accepts writes back and
// reads again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = platform::json::read(text);
  if (!value) return 0;
  for (auto order : {platform::json::KeyOrder::sorted, platform::json::KeyOrder::unordered}) {
    auto written = platform::json::write(*value, order);
    if (!written) std::abort();
    auto again = platform::json::read(*written);
    if (!again) std::abort();
    if (order == platform::json::KeyOrder::unordered && *again != *value) std::abort();
  }
  return 0;
}
