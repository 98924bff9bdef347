#include "platform/parsing.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform::parsing {
namespace {

TEST(DecimalInteger, AcceptsASignAndDigitsWithinRange) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"8080", 8080},
      {"+8080", 8080},                  // a plus sign is accepted
      {"08080", 8080},                  // leading zeros too
      {"-30", -30},                     //
      {"-0", 0},                        //
      {"9223372036854775807", max},     // the largest value
      {"-9223372036854775808", min},    // and the smallest
      {"9223372036854775808", std::nullopt},   // one past: refused, never wrapped
      {"-9223372036854775809", std::nullopt},  //
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE is not an ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimalInteger(c.text), c.value);
  }
}

TEST(ValueAfter, TakesTheArgumentAfterTheFirstName) {
  using Arguments = std::vector<std::string>;
  EXPECT_EQ(valueAfter(Arguments{"--port", "80", "--port", "81"}, "--port"), "80");
  EXPECT_EQ(valueAfter(Arguments{"transcribe", "a.wav", "--locale", "fr-FR"}, "--locale"),
            "fr-FR");
  // The value may itself look like an option.
  EXPECT_EQ(valueAfter(Arguments{"--locale", "--port"}, "--locale"), "--port");
  EXPECT_EQ(valueAfter(Arguments{"a", "--locale"}, "--locale"), std::nullopt);
  EXPECT_EQ(valueAfter(Arguments{"--LOCALE", "x"}, "--locale"), std::nullopt);
  EXPECT_EQ(valueAfter(Arguments{}, "--locale"), std::nullopt);
}

TEST(Split, GivesThePiecesBetweenSeparators) {
  using Pieces = std::vector<std::string_view>;
  struct Case {
    const char* text;
    char separator;
    Pieces dropped, kept;
  } cases[] = {
      {"GET /x HTTP/1.1", ' ', {"GET", "/x", "HTTP/1.1"}, {"GET", "/x", "HTTP/1.1"}},
      {"GET  /x", ' ', {"GET", "/x"}, {"GET", "", "/x"}},  // a doubled separator
      {" /x", ' ', {"/x"}, {"", "/x"}},                    // one in front
      {"a\nb\n", '\n', {"a", "b"}, {"a", "b"}},            // a final one ends a line
      {"a\n\n", '\n', {"a"}, {"a", ""}},                   // a blank last line is kept
      {"\n", '\n', {}, {""}},                              // one blank line
      {"1,,3-5,", ',', {"1", "3-5"}, {"1", "", "3-5"}},    //
      {"::", ':', {}, {"", ""}},                           //
      {"", ':', {}, {}},                                   // no pieces at all
      {"one", ':', {"one"}, {"one"}},                      //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split(c.text, c.separator, EmptyPieces::drop), c.dropped);
    EXPECT_EQ(split(c.text, c.separator, EmptyPieces::keep), c.kept);
  }
}

}  // namespace
}  // namespace platform::parsing
