#pragma once
// A bitmap in 8-bit RGB, four bytes a pixel, as the PDF renderer, the image
// decoder and the text recogniser pass it between them.

#include <cstdint>
#include <vector>

namespace platform::image {

// Largest bitmap that any stand-in makes or accepts: 32767 pixels on a side
// (the recogniser keeps coordinates in 16 bits) and 2^26 pixels in all, so
// that one page never needs more than a few hundred megabytes.
inline constexpr std::int64_t maxBitmapSide = 32767;
inline constexpr std::int64_t maxBitmapPixels = std::int64_t{1} << 26;

// True when a bitmap of this size may be made.
constexpr bool bitmapSizeAllowed(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= maxBitmapSide && height <= maxBitmapSide &&
         width * height <= maxBitmapPixels;
}

// Rows from the top, each `width` pixels without padding, in one of three
// forms. RGB: `pixels` holds one native-endian 32-bit word 0x00RRGGBB a pixel
// (the fourth byte carries no alpha). Grey, for pictures stored without
// colour (scans, screenshots of text): `greyPixels` holds one byte a pixel, 0
// black to 255 white, a quarter of the memory. Bilevel, for pictures of pure
// black and white (faxes, bilevel scans): `bilevelPixels` holds one bit a
// pixel, 1 black and 0 white, each row in bilevelRowBytes() bytes from its
// first pixel in the high bit of the first byte, the padding bits 0; a
// thirty-second of the memory. The other vectors stay empty.
struct Bitmap {
  int width = 0;
  int height = 0;
  double pixelsPerInch = 0;  // 0 when the source does not say
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> greyPixels;
  std::vector<std::uint8_t> bilevelPixels;

  bool isGrey() const { return !greyPixels.empty(); }
  bool isBilevel() const { return !bilevelPixels.empty(); }
  std::size_t bilevelRowBytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
  // True when the pixels of one of the three forms are all there.
  bool complete() const {
    if (width < 1 || height < 1) return false;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (isBilevel())
      return bilevelPixels.size() == bilevelRowBytes() * static_cast<std::size_t>(height) &&
             greyPixels.empty() && pixels.empty();
    return isGrey() ? greyPixels.size() == count && pixels.empty() : pixels.size() == count;
  }
};

// What the pixels of a bitmap hold, from the least to the most: one colour
// everywhere (a page without ink), pure black and pure white only (a fax, a
// bilevel scan), shades of grey only (red, green and blue equal in every
// pixel), or colour.
enum class Tones { oneColour, bilevel, grey, colour };

// One pass over the pixels that stops at the first coloured one.
Tones tonesOf(const Bitmap& bitmap);

// Turns an RGB bitmap whose every pixel is grey into the grey form, and frees
// its RGB pixels; leaves any other bitmap as it is.
void keepGreyAsGrey(Bitmap& bitmap);

// Turns a grey bitmap of pure black and white (Tones::bilevel) into the
// bilevel form, and frees its grey pixels; leaves any other bitmap as it is.
void keepBilevelAsBits(Bitmap& bitmap);

}  // namespace platform::image
