/*
 * Checks parsePages and parseOptions against tables of inputs and expected results. One table
 * holds page lists, one the fields of command lines that parse, and one the messages of those that
 * fail. The rows also fix the edge cases of the grammar, such as repeated options, blanks and
 * numbers at the 64-bit limit.
 */
#include "ocr/options.h"

#include <gtest/gtest.h>

namespace ocr {
namespace {

using Pages = std::set<std::int64_t>;
using Languages = std::vector<std::string>;

// parsePages has no way to report a failure, so a list it cannot use is expected to give an empty
// set.
TEST(ParsePages, Table) {
  struct Case {
    const char* list;
    Pages pages;
  } cases[] = {
      {"1,3-5", {1, 3, 4, 5}},
      {"3-1", {}},    // a backwards range
      {"0", {}},      // pages count from 1
      {"0-4", {}},    // a range must start at 1 or later
      {"1-3-5", {}},  // three numbers
      {"abc", {}},
      {"", {}},
      {"2-2", {2}},
      {"1,1,2-3", {1, 2, 3}},
      {" 2 , 4 ", {2, 4}},  // blanks around numbers
      {"\t2\t", {2}},       // a tab is a blank too
      {"+3", {3}},
      {"5-", {5}},  // "-" only separates
      {"-5", {5}},
      {"x-7", {7}},     // an unreadable end is dropped
      {"1-10000", {}},  // filled below
      {"1-10001", {}},  // one page too many
      {"++3", {}},
      {"3a", {}},
      {"9223372036854775807", {9223372036854775807}},
      {"9223372036854775808", {}},  // beyond the 64-bit range
      {"9223372036854775807-9223372036854775807", {9223372036854775807}},  // ends at the limit
      {"9223372036854775806-9223372036854775807", {9223372036854775806, 9223372036854775807}},
      {"9223372036854775807-9223372036854775808", {9223372036854775807}},  // end dropped
      {",,,", {}},
      {"4,2", {2, 4}},
  };
  for (auto& c : cases) {
    Pages expected = c.pages;
    // The longest allowed range has too many pages to write out, so its row holds an empty set and
    // the loop fills the copy.
    if (std::string_view(c.list) == "1-10000")
      for (int i = 1; i <= 10000; ++i) expected.insert(i);
    EXPECT_EQ(parsePages(c.list), expected) << c.list;
  }
}

// Each row states all four fields, so an option that disturbed another field would show up as
// well.
TEST(ParseArguments, Fields) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    // An empty set and nullopt are different results: the first comes from a list without usable
    // pages, the second from a command line without --pages.
    std::optional<Pages> pages;
    // The items are expected untrimmed and with their duplicates, because parseOptions only splits
    // the value at commas and drops empty pieces.
    std::optional<Languages> languages;
    // Unlike the languages, this value is trimmed, and one made of blanks alone leaves the field
    // unset.
    std::optional<std::string> prefer;
  } cases[] = {
      {{"scan.pdf"}, "scan.pdf", std::nullopt, std::nullopt, std::nullopt},
      {{"--pages", "", "a.pdf"}, "a.pdf", Pages{}, std::nullopt, std::nullopt},
      // the value after --pages is taken whatever it looks like
      {{"a.pdf", "--pages", "--languages"}, "a.pdf", Pages{}, std::nullopt, std::nullopt},
      {{"a.pdf", "--pages", "1", "--pages", "2"}, "a.pdf", Pages{2}, std::nullopt, std::nullopt},
      {{"a.pdf", "--languages", "auto"}, "a.pdf", std::nullopt, std::nullopt, std::nullopt},
      {{"a.pdf", "--languages", ",,"}, "a.pdf", std::nullopt, std::nullopt, std::nullopt},
      {{"a.pdf", "--languages", "AUTO"}, "a.pdf", std::nullopt, Languages{"AUTO"}, std::nullopt},
      {{"a.pdf", "--languages", "auto,en-US"},
       "a.pdf",
       std::nullopt,
       Languages{"auto", "en-US"},
       std::nullopt},
      {{"a.pdf", "--languages", "fr-FR, en-US"},
       "a.pdf",
       std::nullopt,
       Languages{"fr-FR", " en-US"},
       std::nullopt},
      {{"a.pdf", "--languages", "en-US,,en-US"},
       "a.pdf",
       std::nullopt,
       Languages{"en-US", "en-US"},
       std::nullopt},
      {{"a.pdf", "--languages", "fr-FR", "--languages", "auto"},
       "a.pdf",
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {{"a.pdf", "--prefer", "   "}, "a.pdf", std::nullopt, std::nullopt, std::nullopt},
      {{"a.pdf", "--prefer", " ja\t"}, "a.pdf", std::nullopt, std::nullopt, "ja"},
      {{"a.pdf", "--prefer", "\nja"}, "a.pdf", std::nullopt, std::nullopt, "\nja"},  // not a blank
      {{"first.pdf", "second.png"}, "second.png", std::nullopt, std::nullopt, std::nullopt},
      {{"-x"}, "-x", std::nullopt, std::nullopt, std::nullopt},
      {{"--prefer", "ko", "-"}, "-", std::nullopt, std::nullopt, "ko"},
  };
  for (auto& c : cases) {
    auto options = parseOptions(c.args);
    // This must be an ASSERT, since the lines below dereference options, which is undefined when
    // it holds an error. Printing front() needs at least one argument in every row.
    ASSERT_TRUE(options.has_value()) << c.args.front();
    EXPECT_EQ(options->path, c.path);
    EXPECT_EQ(options->pages, c.pages) << c.args.front();
    // The rows about languages mostly begin with the same a.pdf, so the last argument is printed
    // to tell them apart.
    EXPECT_EQ(options->languages, c.languages) << c.args.back();
    EXPECT_EQ(options->prefer, c.prefer);
  }
}

// A fault in an option is reported before a missing input: "--page 1" names the unknown option
// although no input was given.
TEST(ParseArguments, Failures) {
  const std::string usage(usageText);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, usage},
      {{"a.pdf", "--pages"}, "--pages needs a list, e.g. 1,3-5"},
      {{"a.pdf", "--languages"}, "--languages needs auto or a list, e.g. fr-FR,en-US"},
      {{"a.pdf", "--prefer"}, "--prefer needs a language, e.g. ja"},
      {{"--page", "1"}, "unknown option --page"},  // the option, not the usage
      {{"--"}, "unknown option --"},
      {{"--Pages", "1", "a.pdf"}, "unknown option --Pages"},
      {{"a.pdf", ""}, usage},  // the last input is empty
      {{"--pages", "1"}, usage},
  };
  for (auto& c : cases) {
    auto options = parseOptions(c.args);
    // error() may be read only when there is no value, so the test stops here otherwise. No
    // argument is printed, because the first row has none.
    ASSERT_FALSE(options.has_value());
    EXPECT_EQ(options.error(), c.message);
  }
  // Fixes the wording itself. The usage rows above would pass with any text, as both of their
  // sides come from usageText.
  EXPECT_EQ(usage,
            "usage: vessik-ocr <file.pdf | image> [--pages 1,3-5] [--languages auto | "
            "fr-FR,en-US] [--prefer ja]");
}

}  // namespace
}  // namespace ocr
