/*
 * Checks the text and exit codes of the endings, above all that a list made piece by piece equals
 * the document written whole. piecesOf() drives a list ending as its consumer would, and
 * documentEnding() supplies the expected bytes.
 */
#include "personal_data/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace personal_data {
namespace {

TEST(Endings, DocumentsAreSortedCompactJsonOrBracesWhenTheyCannotBe) {
  // Keys are given out of order to show the sorting, and the slash comes out escaped as \/.
  platform::json::Value value = {{"z", "a/b"}, {"a", true}, {"m", {"x", "y"}}};
  EXPECT_EQ(documentEnding(value).output, "{\"a\":true,\"m\":[\"x\",\"y\"],\"z\":\"a\\/b\"}");
  EXPECT_EQ(documentEnding(value).exitCode, 0);
  platform::json::Value invalid = {{"text", std::string("\xFF\xFE")}};
  EXPECT_EQ(documentEnding(invalid).output, "{}");
  EXPECT_EQ(notAuthorizedEnding().output, R"({"error":"not_authorized"})");
  EXPECT_EQ(notAuthorizedEnding().exitCode, 3);
}

// Every piece a list ending makes, as finish() would gather them.
std::string piecesOf(const platform::Ending& ending, platform::Piece& lastPiece) {
  std::string out;
  // Calls at least once, since even an empty list has its brackets to write, and stops on both
  // `last` and `failed`.
  do lastPiece = ending.pieces(out);
  while (lastPiece == platform::Piece::more);
  return out;
}

TEST(Endings, AListWrittenAsItIsMadeHasTheBytesOfTheWholeDocument) {
  const std::vector<platform::json::Value> records = {
      {{"title", "b/c"}, {"all_day", false}}, {{"z", 1}, {"a", {"x"}}}, {{"id", "x@1"}}};
  struct Case {
    const char* name;
    std::vector<std::size_t> kept;  // the records given; the others are left out
  } cases[] = {
      {"all", {0, 1, 2}},
      {"none", {}},
      {"the first left out", {1, 2}},
      {"the last left out", {0, 1}},
  };
  // With the first left out, the first call skips record 0 and writes record 1 without a comma.
  // With the last left out, record 1 still returns `more`, and a third call only adds the closing
  // brackets.
  for (const auto& c : cases) {
    platform::json::Value whole = platform::json::Value::array();
    for (auto i : c.kept) whole.push_back(records[i]);
    // The lambda refers to `c` and `records`, so the ending has to be used up within this turn of
    // the loop.
    auto ending = listEnding("events", records.size(), [&](std::size_t i) {
      return std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end() ? std::optional(records[i])
                                                                        : std::nullopt;
    });
    platform::Piece last;
    EXPECT_EQ(piecesOf(ending, last), documentEnding({{"events", whole}}).output) << c.name;
    EXPECT_EQ(last, platform::Piece::last) << c.name;
  }
  auto empty = listEnding("events", 0, [](std::size_t) { return std::nullopt; });
  platform::Piece last;
  EXPECT_EQ(piecesOf(empty, last), R"({"events":[]})");
  // The opening is already in the text when record 0 fails to be written, so only the final Piece
  // is checked, not the partial output.
  auto invalid = listEnding("events", 2, [](std::size_t) {
    return std::optional(platform::json::Value{{"text", std::string("\xFF")}});
  });
  piecesOf(invalid, last);
  EXPECT_EQ(last, platform::Piece::failed);
}

}  // namespace
}  // namespace personal_data
