// Whatever the command line, reading it never crashes, and it either gives
// Options with an input path or one of the tool's own message lines. Every
// argument is also read as a page list, which only ever holds pages from 1 on.
// The input's first bytes also make a range of two 64-bit numbers, often
// just below the largest one, so that ranges at the end of the 64-bit scale
// (where a loop up to the end would never stop) come up at once rather than
// after nineteen random digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/options.h"

namespace {

bool knownMessage(const std::string& message) {
  return message == ocr::usageText || message == "--pages needs a list, e.g. 1,3-5" ||
         message == "--languages needs auto or a list, e.g. fr-FR,en-US" ||
         message == "--prefer needs a language, e.g. ja" ||
         message.starts_with("unknown option --");
}

// The two ends of a range made of the input's first bytes: as they stand,
// just below the largest 64-bit number, or small, as the first byte says.
std::pair<std::int64_t, std::int64_t> rangeEnds(const std::uint8_t* data) {
  std::int64_t raw[2];
  std::memcpy(raw, data + 1, sizeof raw);
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  auto offset = [&](int i, std::int64_t limit) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(raw[i]) %
                                     static_cast<std::uint64_t>(limit));
  };
  switch (data[0] % 3) {
    case 0:
      return {raw[0], raw[1]};
    case 1: {
      std::int64_t b = largest - offset(1, 16);
      return {b - offset(0, 20000), b};
    }
    default: {
      std::int64_t a = offset(0, 100);
      return {a, a + offset(1, 20000)};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes, as they arrive from the system.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  auto options = ocr::parseOptions(arguments);
  if (options) {
    if (options->path.empty() || options->path.starts_with("--")) std::abort();
    if (options->languages && options->languages->empty()) std::abort();
    if (options->prefer && options->prefer->empty()) std::abort();
  } else if (!knownMessage(options.error())) {
    std::abort();
  }

  for (const auto& argument : arguments) {
    auto pages = ocr::parsePages(argument);
    if (!pages.empty() && *pages.begin() < 1) std::abort();
  }

  if (size >= 1 + 2 * sizeof(std::int64_t)) {
    auto [a, b] = rangeEnds(data);
    auto pages = ocr::parsePages(std::to_string(a) + "-" + std::to_string(b));
    // A negative end loses its sign to the "-" separator, so only the
    // bounds of what a range may hold are checked for every pair.
    if (pages.size() > 10000) std::abort();
    if (!pages.empty() && *pages.begin() < 1) std::abort();
    if (a >= 1 && b >= a && b - a < 10000 &&
        (pages.size() != static_cast<std::size_t>(b - a + 1) || *pages.rbegin() != b))
      std::abort();
  }
  return 0;
}
