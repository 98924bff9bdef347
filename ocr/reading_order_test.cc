#include "ocr/reading_order.h"

#include <gtest/gtest.h>

namespace ocr {
namespace {

RecognizedItem item(double x, double y, double width, double height, std::string text) {
  return {.box = {.x = x, .y = y, .width = width, .height = height}, .text = std::move(text)};
}

TEST(Arrange, Table) {
  struct Case {
    const char* name;
    std::vector<RecognizedItem> items;
    std::string text;
  } cases[] = {
      {"nothing", {}, ""},
      {"one item", {item(0.1, 0.5, 0.2, 0.03, "alone")}, "alone"},
      {"paragraph gap",
       {item(0.1, 0.80, 0.3, 0.04, "Hello"), item(0.5, 0.805, 0.3, 0.04, "world"),
        item(0.1, 0.70, 0.5, 0.04, "Next")},
       "Hello world\n\nNext"},
      {"ordinary gap",
       {item(0.1, 0.80, 0.3, 0.04, "Hello"), item(0.5, 0.805, 0.3, 0.04, "world"),
        item(0.1, 0.72, 0.5, 0.04, "Next")},
       "Hello world\nNext"},
      // The third item is compared with the line's first item, not the second.
      {"drifting line",
       {item(0.1, 0.485, 0.1, 0.03, "a"), item(0.3, 0.475, 0.1, 0.03, "b"),
        item(0.5, 0.465, 0.1, 0.03, "c")},
       "a b\nc"},
      // midY 0.50 and 0.51, half the smaller height is 0.01: not the same line.
      {"exactly half apart",
       {item(0.5, 0.50, 0.1, 0.02, "upper"), item(0.1, 0.49, 0.1, 0.02, "lower")},
       "upper\nlower"},
      {"same place keeps the recogniser's order",
       {item(0.1, 0.5, 0.1, 0.02, "first"), item(0.1, 0.5, 0.1, 0.02, "second")},
       "first second"},
      {"zero heights never break paragraphs",
       {item(0.1, 0.9, 0.1, 0, "a"), item(0.1, 0.1, 0.1, 0, "b")},
       "a\nb"},
      // Heights 0.02 and 0.06: the median is 0.06 and the threshold 0.072.
      // A gap of 0.07 is not more than that.
      {"upper middle median",
       {item(0.1, 0.80, 0.1, 0.02, "a"), item(0.1, 0.67, 0.1, 0.06, "b")},
       "a\nb"},
      // Median 0.05, threshold 0.06; the gap 0.86 - 0.80 = 0.06 is not larger.
      {"gap equal to the threshold",
       {item(0.1, 0.86, 0.1, 0.05, "a"), item(0.1, 0.75, 0.1, 0.05, "b")},
       "a\nb"},
      {"overlapping lines",
       {item(0.1, 0.50, 0.1, 0.10, "a"), item(0.1, 0.42, 0.1, 0.10, "b")},
       "a\nb"},
      {"texts unchanged",
       {item(0.1, 0.5, 0.1, 0.02, "x"), item(0.3, 0.5, 0.1, 0.02, ""),
        item(0.5, 0.5, 0.1, 0.02, "two\nlines")},
       "x  two\nlines"},
      {"left to right within a line",
       {item(0.7, 0.5, 0.1, 0.02, "c"), item(0.1, 0.5, 0.1, 0.02, "a"),
        item(0.4, 0.501, 0.1, 0.02, "b")},
       "a b c"},
  };
  for (auto& c : cases) EXPECT_EQ(arrange(c.items), c.text) << c.name;
}

}  // namespace
}  // namespace ocr
