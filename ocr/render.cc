/*
 * Sizes a page before drawing it: the crop box gives a scale and whole pixel sides, a size too
 * large for a bitmap is shrunk, and the page then draws itself at the outcome.
 */
#include "ocr/render.h"

#include <algorithm>
#include <cmath>

#include "platform/image/image.h"

namespace ocr {
namespace {

constexpr double minScale = 1;
constexpr double maxScale = 6;
// 2^63: the first value that a 64-bit signed integer cannot hold.
constexpr double int64Limit = 9223372036854775808.0;

std::optional<std::int64_t> pixels(double length) {
  double rounded = std::round(length);  // halves away from zero
  // Tested before the cast, because converting a double outside the integer's range is undefined;
  // -2^63 itself still fits.
  if (!std::isfinite(rounded) || rounded >= int64Limit || rounded < -int64Limit)
    return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::optional<RenderSize> renderSize(double width, double height, int rotationDegrees) {
  if (rotationDegrees % 180 != 0) std::swap(width, height);
  // Written as negated comparisons so that NaN, which fails every comparison, is refused too.
  if (!(width > 1) || !(height > 1)) return std::nullopt;
  // A 100 by 50 page would need 2400 / 100 = 24, which is cut to 6 and gives 600 by 300 pixels.
  double scale = std::clamp(longSide / std::max(width, height), minScale, maxScale);
  auto pixelWidth = pixels(width * scale);
  auto pixelHeight = pixels(height * scale);
  if (!pixelWidth || !pixelHeight) return std::nullopt;
  return RenderSize{.pixelWidth = *pixelWidth, .pixelHeight = *pixelHeight, .scale = scale};
}

RenderSize withinBitmapBound(const RenderSize& size) {
  if (platform::image::bitmapSizeAllowed(size.pixelWidth, size.pixelHeight)) return size;
  auto fitted = platform::image::fittedSize(size.pixelWidth, size.pixelHeight);
  // The smaller ratio keeps the drawing inside both sides: 40000 by 1000 fitted to 32767 by 819
  // takes 0.819, not 0.819175.
  double shrink =
      std::min(static_cast<double>(fitted.width) / static_cast<double>(size.pixelWidth),
               static_cast<double>(fitted.height) / static_cast<double>(size.pixelHeight));
  return {.pixelWidth = fitted.width, .pixelHeight = fitted.height, .scale = size.scale * shrink};
}

std::optional<platform::image::Bitmap> render(const platform::pdf::Page& page) {
  platform::pdf::Rect box = page.cropBox();
  auto size = renderSize(box.width, box.height, page.rotationAngle());
  if (!size) return std::nullopt;
  RenderSize drawn = withinBitmapBound(*size);
  return page.renderUpright(drawn.pixelWidth, drawn.pixelHeight, drawn.scale);
}

}  // namespace ocr
