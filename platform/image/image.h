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
  Bitmap bitmap;                         // the first image, as stored, on white
  int orientation = uprightOrientation;  // 1 to 8; 1 when absent or invalid
};

// The first image of the file at `path`, or a description of why it cannot be
// read. The path names the file literally, whatever characters it holds. An
// image within bitmapSizeAllowed() comes at its own size; a larger one is
// scaled down, keeping its proportions, to the largest size allowed, and is
// shrunk while it is decoded, so that its full size is never held in memory.
std::expected<DecodedImage, std::string> decodeFirstImage(const std::string& path);

// The largest size within bitmapSizeAllowed() of the proportions of `width`
// by `height` (both at least 1): the size itself when it is allowed.
struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
Size fittedSize(std::int64_t width, std::int64_t height);

}  // namespace platform::image
