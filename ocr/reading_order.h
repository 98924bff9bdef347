#pragma once
// Reading order: turns recognised items into the text of a page.

#include <string>
#include <vector>

#include "platform/image/rect.h"

namespace ocr {

// A rectangle in the recogniser's normalised image space: 0 to 1 across the
// upright image, origin bottom-left, y growing upwards.
using Box = platform::image::Rect;

// One recognised run of text with its box.
struct RecognizedItem {
  Box box;
  std::string text;
};

// The page text of `items`: lines from the top of the page down, each from
// left to right with its items joined by a blank, lines joined by line feeds,
// and an empty line where the gap to the line above is clearly larger than
// usual. Works on the boxes alone; texts are used unchanged. Pure.
std::string arrange(const std::vector<RecognizedItem>& items);

}  // namespace ocr
