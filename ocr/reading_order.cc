/*
 * Sorts recognised boxes by their vertical middle, groups them into lines, then orders each line
 * by x and joins the texts. Because of the first sort, an item needs comparing with the newest
 * line only. The sorted lists hold references into items, so only the result copies any text.
 */
#include "ocr/reading_order.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ocr {
namespace {

double midY(const Box& b) { return b.y + b.height / 2; }
double maxY(const Box& b) { return b.y + b.height; }

// A gap between two lines larger than this many median item heights marks a
// paragraph.
constexpr double paragraphGapFactor = 1.2;

}  // namespace

std::string arrange(const std::vector<RecognizedItem>& items) {
  std::vector<std::reference_wrapper<const RecognizedItem>> sorted(items.begin(), items.end());
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [](const RecognizedItem& a, const RecognizedItem& b) { return midY(a.box) > midY(b.box); });

  std::vector<std::vector<std::reference_wrapper<const RecognizedItem>>> lines;
  for (const RecognizedItem& item : sorted) {
    if (!lines.empty()) {
      // The line's first item stays the reference, so that small steps down a slanting row cannot
      // add up and pull in the next line.
      const RecognizedItem& ref = lines.back().front();
      double distance = std::fabs(midY(ref.box) - midY(item.box));
      if (distance < std::min(ref.box.height, item.box.height) / 2) {
        lines.back().push_back(item);
        continue;
      }
    }
    lines.push_back({item});
  }

  std::vector<double> heights;
  heights.reserve(items.size());
  for (const auto& item : items) heights.push_back(item.box.height);
  std::sort(heights.begin(), heights.end());
  // An even count takes the upper middle: the third of four heights.
  double median = heights.empty() ? 0 : heights[heights.size() / 2];
  double threshold = median * paragraphGapFactor;

  std::string text;
  double previousBottom = 0;
  bool first = true;
  for (auto& line : lines) {
    std::stable_sort(
        line.begin(), line.end(),
        [](const RecognizedItem& a, const RecognizedItem& b) { return a.box.x < b.box.x; });
    // The extent covers the whole line, so one tall item narrows the gap to its neighbours.
    double top = maxY(line.front().get().box);
    double bottom = line.front().get().box.y;
    for (const RecognizedItem& item : line) {
      top = std::max(top, maxY(item.box));
      bottom = std::min(bottom, item.box.y);
    }
    if (!first) {
      text += '\n';
      // With a median of 0.04 the threshold is 0.048: a gap of 0.05 adds an empty line, one of
      // 0.04 does not.
      if (median > 0 && previousBottom - top > threshold) text += '\n';
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0) text += ' ';
      text += line[i].get().text;
    }
    previousBottom = bottom;
    first = false;
  }
  return text;
}

}  // namespace ocr
