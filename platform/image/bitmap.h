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

// Rows from the top, each `width` pixels without padding; a pixel is one
// native-endian 32-bit word 0x00RRGGBB (the fourth byte carries no alpha).
struct Bitmap {
  int width = 0;
  int height = 0;
  double pixelsPerInch = 0;  // 0 when the source does not say
  std::vector<std::uint32_t> pixels;
};

}  // namespace platform::image
