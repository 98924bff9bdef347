// KDE's store's events joined by UID: the input is several item texts,
// separated by NUL bytes, as the store hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/stores/akonadi/event_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> items(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      items.emplace_back();
    } else {
      items.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::size_t bytes = 0;
  for (const auto& item : items) bytes += item.size();
  const std::size_t count = items.size();
  auto texts = platform::stores::akonadi::oneTextPerUid(std::move(items));
  // Joining drops frames; it never adds texts or bytes.
  std::size_t joined = 0;
  for (const auto& text : texts) joined += text.size();
  if (texts.size() > count || joined > bytes) std::abort();
  return 0;
}
