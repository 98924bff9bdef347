#pragma once
// Image files, decoded by libvips.
//
// Only still-image formats are opened (PNG, JPEG, TIFF, WebP, GIF, HEIF);
// a file of any other kind, whatever its name, is refused like one that
// cannot be read. Single-threaded use.

#include <expected>
#include <string>

#include "platform/image/bitmap.h"

namespace platform::image {

// The EXIF/TIFF orientation of an image that is stored upright.
inline constexpr int uprightOrientation = 1;

struct DecodedImage {
  Bitmap bitmap;                         // the first image on white, grey when it has no colour
  int orientation = uprightOrientation;  // 1 to 8; 1 when absent or invalid
};

// The first image of the file at `path`, or a description of why it cannot be
// read. The path names the file literally, whatever characters it holds. An
// image within fillablePixels() of the file's size and within
// bitmapSizeAllowed() comes at its own size; a larger one is scaled down,
// keeping its proportions, to the largest size within both, and is shrunk
// while it is decoded, so that its full size is never held in memory. A
// picture whose decoder cannot shrink it (GIF, WebP and HEIF hold the whole
// picture; PNG and TIFF decode every pixel) is refused when it declares more
// pixels than that decoder is given for a file of its size.
std::expected<DecodedImage, std::string> decodeFirstImage(const std::string& path);

// The most pixels that a picture file of `bytes` bytes is taken to fill with
// something to see: the best that deflate, LZW and their kin compress a
// picture, and never less than a screenful, so that a header cannot make a
// small file cost a large picture's work.
std::int64_t fillablePixels(std::int64_t bytes);

// The largest size within bitmapSizeAllowed() and `maxPixels` of the
// proportions of `width` by `height` (both at least 1): the size itself when
// it is within both.
struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
Size fittedSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels = maxBitmapPixels);

}  // namespace platform::image
