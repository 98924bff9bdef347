/*
 * Tells which tones a bitmap uses and can move it into a smaller form. tonesOf reads whichever of
 * the three pixel vectors is filled; the two keep functions fill one vector and empty the other,
 * since the filled vector is what marks the form. Order matters: only a grey bitmap can become
 * bits, so an RGB one has to go through keepGreyAsGrey first.
 */
#include "platform/image/bitmap.h"

#include <algorithm>
#include <bit>

namespace platform::image {
namespace {

bool isGrey(std::uint32_t pixel) {
  const std::uint32_t red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
  return red == green && green == blue;
}

}  // namespace

Tones tonesOf(const Bitmap& bitmap) {
  if (bitmap.isBilevel()) {
    std::size_t black = 0;
    // Counts whole bytes, which relies on the padding bits being 0: a stray one would make an
    // all-black page miss `count`.
    for (std::uint8_t byte : bitmap.bilevelPixels)
      black += static_cast<std::size_t>(std::popcount(byte));
    const auto count =
        static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    return black == 0 || black == count ? Tones::oneColour : Tones::bilevel;
  }
  if (bitmap.isGrey()) {
    const auto& grey = bitmap.greyPixels;
    const std::uint8_t first = grey.front();
    bool oneColour = true, bilevel = true;
    for (std::uint8_t value : grey) {
      oneColour = oneColour && value == first;
      bilevel = bilevel && (value == 0 || value == 0xFF);
      // Two different values, one of them neither black nor white, settle the answer whatever
      // follows.
      if (!oneColour && !bilevel) return Tones::grey;
    }
    // An all-black picture passes both tests; one colour comes first.
    return oneColour ? Tones::oneColour : Tones::bilevel;
  }
  if (bitmap.pixels.empty()) return Tones::oneColour;
  const std::uint32_t first = bitmap.pixels.front() & 0xFFFFFF;
  bool oneColour = true, bilevel = true;
  for (std::uint32_t pixel : bitmap.pixels) {
    pixel &= 0xFFFFFF;
    bilevel = bilevel && (pixel == 0 || pixel == 0xFFFFFF);
    // Equal pixels skip the colour test, so a page all in one red is oneColour, not colour.
    if (pixel == first) continue;
    oneColour = false;
    if (!isGrey(pixel)) return Tones::colour;
  }
  if (oneColour) return Tones::oneColour;
  // The loop never tested the first pixel's own colour: a red one followed by greys is caught
  // here.
  if (!isGrey(first)) return Tones::colour;
  return bilevel ? Tones::bilevel : Tones::grey;
}

void keepGreyAsGrey(Bitmap& bitmap) {
  if (bitmap.isGrey() || bitmap.pixels.empty()) return;
  if (!std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), isGrey)) return;
  std::vector<std::uint8_t> grey(bitmap.pixels.size());
  std::transform(bitmap.pixels.begin(), bitmap.pixels.end(), grey.begin(),
                 [](std::uint32_t pixel) { return static_cast<std::uint8_t>(pixel & 0xFF); });
  bitmap.greyPixels = std::move(grey);
  // Swapping with an empty vector frees the memory, which clear() would keep as capacity.
  std::vector<std::uint32_t>().swap(bitmap.pixels);
}

void keepBilevelAsBits(Bitmap& bitmap) {
  // A page all black or all white is oneColour and therefore stays grey.
  if (!bitmap.isGrey() || tonesOf(bitmap) != Tones::bilevel) return;
  const std::size_t rowBytes = bitmap.bilevelRowBytes();
  std::vector<std::uint8_t> bits(rowBytes * static_cast<std::size_t>(bitmap.height), 0);
  for (std::size_t row = 0; row < static_cast<std::size_t>(bitmap.height); ++row) {
    const std::uint8_t* from =
        bitmap.greyPixels.data() + row * static_cast<std::size_t>(bitmap.width);
    std::uint8_t* to = bits.data() + row * rowBytes;
    for (int column = 0; column < bitmap.width; ++column) {
      // Black is 0 in grey but 1 in bits. Column 10 sets 0x80 >> 2, that is 0x20, in byte 1 of the
      // row.
      if (from[column] == 0) to[column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
    }
  }
  bitmap.bilevelPixels = std::move(bits);
  std::vector<std::uint8_t>().swap(bitmap.greyPixels);
}

}  // namespace platform::image
