/*
 * Parses the command line by taking arguments off the front of a queue, each option followed by
 * its value. parseOptions stops at the first fault, but leaves page lists to parsePages, which
 * drops what it cannot read. A repeated option or input replaces the earlier one.
 */
#include "ocr/options.h"

#include <deque>

#include "platform/parsing.h"
#include "platform/text.h"

namespace ocr {
namespace {

// A range may span at most this many pages, so that no list can ask for an
// unbounded set.
constexpr std::int64_t maxRangeSpan = 10000;

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  return platform::parsing::split(text, separator, platform::parsing::EmptyPieces::drop);
}

}  // namespace

const std::string_view usageText =
    "usage: vessik-ocr <file.pdf | image> [--pages 1,3-5] [--languages auto | fr-FR,en-US] "
    "[--prefer ja]";

std::set<std::int64_t> parsePages(std::string_view text) {
  std::set<std::int64_t> pages;
  for (auto item : nonEmptyPieces(text, ',')) {
    std::vector<std::int64_t> numbers;
    for (auto piece : nonEmptyPieces(item, '-')) {
      if (auto n = platform::parsing::decimalInteger(
              platform::text::trimmed(piece, platform::text::TrimSet::whitespace)))
        numbers.push_back(*n);
    }
    // Only the count of readable numbers decides: one is a page, two are a range, and any other
    // count adds nothing.
    if (numbers.size() == 1) {
      if (numbers[0] >= 1) pages.insert(numbers[0]);
    } else if (numbers.size() == 2) {
      auto [a, b] = std::pair(numbers[0], numbers[1]);
      // The first two tests keep b - a from overflowing. The difference is one less than the
      // number of pages, so 1-10000 gives 9999 and passes.
      if (a >= 1 && b >= a && b - a < maxRangeSpan) {
        // Counted by offset: a loop up to b itself would overflow when b is
        // the largest 64-bit number.
        for (std::int64_t offset = 0; offset <= b - a; ++offset) pages.insert(a + offset);
      }
    }
  }
  return pages;
}

std::expected<Options, std::string> parseOptions(std::span<const std::string> arguments) {
  std::deque<std::string> queue(arguments.begin(), arguments.end());
  Options options;
  // The queue must not be empty here, so each option checks that before it takes its value.
  auto take = [&queue] {
    std::string value = std::move(queue.front());
    queue.pop_front();
    return value;
  };
  while (!queue.empty()) {
    std::string argument = take();
    if (argument == "--pages") {
      if (queue.empty()) return std::unexpected("--pages needs a list, e.g. 1,3-5");
      // An unusable list still sets pages, to an empty set, which differs from the unset state
      // that means every page.
      options.pages = parsePages(take());
    } else if (argument == "--languages") {
      if (queue.empty())
        return std::unexpected("--languages needs auto or a list, e.g. fr-FR,en-US");
      std::string value = take();
      std::vector<std::string> items;
      for (auto item : nonEmptyPieces(value, ',')) items.emplace_back(item);
      // Only a lone, exact "auto" restores the automatic choice; beside other items it is kept as
      // a code.
      if (items.empty() || (items.size() == 1 && items[0] == "auto")) {
        options.languages.reset();
      } else {
        options.languages = std::move(items);
      }
    } else if (argument == "--prefer") {
      if (queue.empty()) return std::unexpected("--prefer needs a language, e.g. ja");
      std::string value = platform::text::trimmed(take(), platform::text::TrimSet::whitespace);
      if (value.empty()) {
        options.prefer.reset();
      } else {
        options.prefer = std::move(value);
      }
    } else if (argument.starts_with("--")) {
      // A single dash does not get here: "-x" is taken as the input path.
      return std::unexpected("unknown option " + argument);
    } else {
      options.path = std::move(argument);
    }
  }
  if (options.path.empty()) return std::unexpected(std::string(usageText));
  return options;
}

}  // namespace ocr
