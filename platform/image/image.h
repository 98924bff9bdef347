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

struct DecodedImage {
  Bitmap bitmap;        // the first image, as stored, at its own size, on white
  int orientation = 1;  // the EXIF/TIFF orientation, 1 to 8; 1 when absent or invalid
};

// The first image of the file at `path`, or a description of why it cannot be
// read. An image larger than bitmapSizeAllowed() is refused before any pixel
// is decoded.
std::expected<DecodedImage, std::string> decodeFirstImage(const std::string& path);

}  // namespace platform::image
