#pragma once
// The command line of vessik-ocr: its grammar, the Options record and page lists.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

struct Options {
  std::string path;                                   // the input, as given
  std::optional<std::set<std::int64_t>> pages;        // none: every page
  std::optional<std::vector<std::string>> languages;  // none: automatic choice
  std::optional<std::string> prefer;                  // first in the automatic choice
};

extern const std::string_view usageText;

// The Options of `arguments` (without the program path), or the message line
// (without its line feed) that the command line deserves. Every such failure
// exits with code 1. Later arguments are not looked at after the first fault.
std::expected<Options, std::string> parseOptions(std::span<const std::string> arguments);

// The page numbers of a page list such as "1,3-5". Never fails: items it
// cannot use are dropped, so the result may be empty.
std::set<std::int64_t> parsePages(std::string_view text);

}  // namespace ocr
