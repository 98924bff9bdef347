// Whatever boxes the recogniser reports, putting them in reading order never
// crashes and loses or repeats no item: the page text is made of exactly the
// items' texts, separated by blanks and line feeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ocr/reading_order.h"

namespace {

// Each item takes 9 bytes: four 16-bit coordinates and one byte for its text.
constexpr std::size_t itemBytes = 9;

// Coordinates a little beyond the unit square too, as a recogniser may report
// boxes that stick out of the image.
double coordinate(const std::uint8_t* bytes) {
  std::uint16_t raw = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return -0.25 + 1.5 * raw / 65535.0;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> found;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!current.empty()) found.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) found.push_back(current);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ocr::RecognizedItem> items;
  std::vector<std::string> texts;
  for (std::size_t at = 0; at + itemBytes <= size; at += itemBytes) {
    ocr::RecognizedItem item;
    item.box.x = coordinate(data + at);
    item.box.y = coordinate(data + at + 2);
    item.box.width = coordinate(data + at + 4);
    item.box.height = coordinate(data + at + 6);
    // A short word that holds neither a blank nor a line feed, so that the
    // words of the result can be counted.
    item.text = "w" + std::to_string(data[at + 8] % 32);
    texts.push_back(item.text);
    items.push_back(std::move(item));
  }
  auto text = ocr::arrange(items);
  auto found = words(text);
  std::sort(found.begin(), found.end());
  std::sort(texts.begin(), texts.end());
  if (found != texts) std::abort();
  if (text.find("\n\n\n") != std::string::npos) std::abort();
  return 0;
}
