#include "platform/text_recognition/page_preparation.h"

#include <algorithm>
#include <cstdint>

namespace platform::text_recognition {
namespace {

// Resolution assumed for a bitmap whose source gave none; Tesseract warns
// without one.
constexpr int defaultPixelsPerInch = 300;

}  // namespace

PixPtr uprightPix(const image::Bitmap& bitmap, int orientation, image::Tones tones) {
  const bool bilevel = tones == image::Tones::bilevel;
  const bool grey = tones != image::Tones::colour;
  PixPtr pix(pixCreate(bitmap.width, bitmap.height, bilevel ? 1 : grey ? 8 : 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int row = 0; row < bitmap.height; ++row) {
    const std::size_t first = static_cast<std::size_t>(row) * bitmap.width;
    l_uint32* to = data + static_cast<std::size_t>(row) * wpl;
    if (bitmap.isBilevel()) {
      // Leptonica keeps a row's bits in 32-bit words, first pixel highest.
      const std::size_t rowBytes = bitmap.bilevelRowBytes();
      const std::uint8_t* from =
          bitmap.bilevelPixels.data() + static_cast<std::size_t>(row) * rowBytes;
      for (std::size_t byte = 0; byte < rowBytes; ++byte)
        to[byte / 4] |= static_cast<l_uint32>(from[byte]) << (8 * (3 - byte % 4));
    } else if (bilevel) {
      // Leptonica's 1 is black; the new image is all white (0).
      if (bitmap.isGrey()) {
        const std::uint8_t* from = bitmap.greyPixels.data() + first;
        for (int column = 0; column < bitmap.width; ++column)
          if (from[column] == 0) SET_DATA_BIT(to, column);
      } else {
        const std::uint32_t* from = bitmap.pixels.data() + first;
        for (int column = 0; column < bitmap.width; ++column)
          if ((from[column] & 0xFFFFFF) == 0) SET_DATA_BIT(to, column);
      }
    } else if (bitmap.isGrey()) {
      const std::uint8_t* from = bitmap.greyPixels.data() + first;
      for (int column = 0; column < bitmap.width; ++column) SET_DATA_BYTE(to, column, from[column]);
    } else if (grey) {
      const std::uint32_t* from = bitmap.pixels.data() + first;
      for (int column = 0; column < bitmap.width; ++column)
        SET_DATA_BYTE(to, column, from[column] & 0xFF);
    } else {
      const std::uint32_t* from = bitmap.pixels.data() + first;
      for (int column = 0; column < bitmap.width; ++column) to[column] = from[column] << 8;
    }
  }
  int ppi = bitmap.pixelsPerInch >= 1 ? static_cast<int>(bitmap.pixelsPerInch + 0.5)
                                      : defaultPixelsPerInch;
  pixSetResolution(pix.get(), ppi, ppi);

  // Quarter turns clockwise, then a mirror, that bring each orientation upright.
  int quarters = 0;
  bool mirror = false, flip = false;
  switch (orientation) {
    case 2:
      mirror = true;
      break;
    case 3:
      quarters = 2;
      break;
    case 4:
      flip = true;
      break;
    case 5:
      quarters = 1;
      mirror = true;
      break;
    case 6:
      quarters = 1;
      break;
    case 7:
      quarters = 1;
      flip = true;
      break;
    case 8:
      quarters = 3;
      break;
    default:
      break;
  }
  if (quarters) pix.reset(pixRotateOrth(pix.get(), quarters));
  if (pix && mirror) pix.reset(pixFlipLR(nullptr, pix.get()));
  if (pix && flip) pix.reset(pixFlipTB(nullptr, pix.get()));
  return pix;
}

NormalizedRect normalized(const image::Rect& pixels, double width, double height) {
  return {.x = pixels.x / width,
          .y = (height - pixels.y - pixels.height) / height,
          .width = pixels.width / width,
          .height = pixels.height / height};
}

// None when the page holds too few pieces to tell.
std::optional<Ink> measureInk(Pix* pix) {
  PixPtr grey(pixConvertTo8(pix, 0));
  if (!grey) return std::nullopt;
  // A big scan is measured on a copy of half its size, which still shows the
  // letters of body text apart. A rendered page is not: the strokes of
  // Chinese characters, small pieces of their whole, would fall below the
  // size that counts.
  int factor = 1;
  if (std::max(pixGetWidth(grey.get()), pixGetHeight(grey.get())) > 3000) {
    PixPtr half(pixScaleAreaMap2(grey.get()));
    if (half) {
      grey = std::move(half);
      factor = 2;
    }
  }
  Pix* binary = nullptr;
  if (pixOtsuAdaptiveThreshold(grey.get(), pixGetWidth(grey.get()), pixGetHeight(grey.get()), 0, 0,
                               0.1f, nullptr, &binary) != 0 ||
      !binary)
    return std::nullopt;
  PixPtr ink(binary);
  // Light text on a dark ground: the pieces are the ground's holes.
  l_int32 black = 0;
  pixCountPixels(ink.get(), &black, nullptr);
  const bool lightOnDark = black > pixGetWidth(ink.get()) / 2 * pixGetHeight(ink.get());
  if (lightOnDark) pixInvert(ink.get(), ink.get());
  BOXA* boxes = pixConnCompBB(ink.get(), 8);
  if (!boxes) return std::nullopt;
  const int limit = std::max(pixGetWidth(ink.get()), pixGetHeight(ink.get())) / 4;
  std::vector<int> sizes;
  Ink found{
      .left = pixGetWidth(ink.get()), .top = pixGetHeight(ink.get()), .lightOnDark = lightOnDark};
  for (int i = 0; i < boxaGetCount(boxes); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    int side = std::max(w, h);
    // Specks and dots say nothing of the letters; rules and pictures neither.
    if (side < 3 || side > limit || side > 10 * std::min(w, h)) continue;
    sizes.push_back(side);
    found.pieces.emplace_back(w * factor, h * factor);
    found.left = std::min(found.left, x);
    found.top = std::min(found.top, y);
    found.right = std::max(found.right, x + w);
    found.bottom = std::max(found.bottom, y + h);
  }
  boxaDestroy(&boxes);
  if (sizes.size() < 3) return std::nullopt;
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  found.glyphSize = sizes[sizes.size() / 2] * factor;
  found.left *= factor;
  found.top *= factor;
  found.right *= factor;
  found.bottom *= factor;
  return found;
}

// None for a page without ink.
std::optional<InkCrop> inkCrop(Pix* pix, const Ink& ink) {
  const int margin = static_cast<int>(2 * ink.glyphSize);
  const int left = std::max(0, ink.left - margin);
  const int top = std::max(0, ink.top - margin);
  const int right = std::min(pixGetWidth(pix), ink.right + margin);
  const int bottom = std::min(pixGetHeight(pix), ink.bottom + margin);
  if (right <= left || bottom <= top) return std::nullopt;
  BOX* area = boxCreate(left, top, right - left, bottom - top);
  InkCrop crop{.pix = PixPtr(area ? pixClipRectangle(pix, area, nullptr) : nullptr),
               .left = left,
               .top = top};
  boxDestroy(&area);
  if (!crop.pix) return std::nullopt;
  // Tesseract finds lines of dark text; light text on a ground that fills
  // the crop shows it none.
  if (ink.lightOnDark) pixInvert(crop.pix.get(), crop.pix.get());
  return crop;
}

namespace {

// The ink is measured on a copy reduced to about this width: rows of text
// still show as dark rows there, at a small part of the cost on big scans.
constexpr int inkMeasureWidth = 1200;

// The band is never lower than this, so that it holds a whole line of a
// small page. A picture no higher than smallPicture is read whole: a sign or
// a label has its few lines set large, and costs little to read.
constexpr int minBandHeight = 100;
constexpr int smallPicture = 600;

}  // namespace

Band inkiestBand(Pix* pix, int bandFraction) {
  const int fullHeight = pixGetHeight(pix);
  if (fullHeight <= smallPicture) return {.top = 0, .height = fullHeight};
  const int fullBand = std::max(fullHeight / bandFraction, minBandHeight);
  const Band middle{.top = fullHeight / 3, .height = fullBand};
  // Reduced by area, which takes grey or colour: a bilevel page as grey.
  PixPtr reduced;
  Pix* seen = pix;
  if (pixGetDepth(pix) == 1) {
    reduced.reset(pixConvertTo8(pix, 0));
    if (!reduced) return middle;
    seen = reduced.get();
  }
  int factor = 1;
  while (pixGetWidth(seen) > inkMeasureWidth && pixGetHeight(seen) / 2 > fullBand / factor / 2 &&
         fullBand / factor >= 2 * bandFraction) {
    PixPtr next(pixScaleAreaMap2(seen));
    if (!next) return middle;
    reduced = std::move(next);
    seen = reduced.get();
    factor *= 2;
  }
  const int height = pixGetHeight(seen);
  const int band = std::max(1, fullBand / factor);
  PixPtr grey(pixConvertTo8(seen, 0));
  NUMA* counts = grey ? pixAverageByRow(grey.get(), nullptr, L_BLACK_IS_MAX) : nullptr;
  if (!counts) return middle;
  std::vector<double> ink(static_cast<std::size_t>(height) + 1, 0);
  for (int row = 0; row < height; ++row) {
    l_float32 value = 0;
    numaGetFValue(counts, row, &value);
    ink[static_cast<std::size_t>(row) + 1] = ink[static_cast<std::size_t>(row)] + value;
  }
  numaDestroy(&counts);
  int bestTop = 0;
  double bestInk = -1;
  for (int top = 0; top + band <= height; top += std::max(1, band / 8)) {
    double inBand = ink[static_cast<std::size_t>(top + band)] - ink[static_cast<std::size_t>(top)];
    if (inBand > bestInk) {
      bestTop = top;
      bestInk = inBand;
    }
  }
  return {.top = bestTop * factor,
          .height = std::min(band * factor, fullHeight - bestTop * factor)};
}

}  // namespace platform::text_recognition
