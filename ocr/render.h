#pragma once
// Turning a PDF page into a bitmap at the tool's resolution.

#include <cstdint>
#include <optional>

#include "platform/image/bitmap.h"
#include "platform/pdf/pdf.h"

namespace ocr {

// The pixel length that the longer side of a rendered page aims at.
inline constexpr double longSide = 2400;

struct RenderSize {
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  double scale = 0;  // pixels per PDF unit
};

// The bitmap size of a page whose crop box is `width` by `height` units and
// which is turned by `rotationDegrees`: the longer side at longSide pixels,
// the scale kept between 1 and 6. None when a side is 1 unit or less, or when
// the size is not a finite number that 64-bit integers hold.
std::optional<RenderSize> renderSize(double width, double height, int rotationDegrees);

// `size` itself when its bitmap is allowed; otherwise the largest allowed
// size of its proportions, with the scale that draws the page onto it. A
// poster whose page is larger than any bitmap is read smaller, not lost.
RenderSize withinBitmapBound(const RenderSize& size);

// The page drawn upright on white at renderSize(), within the bitmap bound;
// none when the page is too small or its bitmap cannot be made.
std::optional<platform::image::Bitmap> render(const platform::pdf::Page& page);

}  // namespace ocr
