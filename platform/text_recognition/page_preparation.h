#pragma once
// A bitmap made into the image that Tesseract reads, and what its ink shows
// before anything is read: the size of its characters, where they lie, and
// the band of a page that holds the most of them.

#include <leptonica/allheaders.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/image/bitmap.h"
#include "platform/image/rect.h"

namespace platform::text_recognition {

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Normalised to the upright image: 0 to 1 across it, origin bottom-left, y up.
using NormalizedRect = image::Rect;

// The bitmap as Leptonica's 32-bit RGB, 8-bit grey when it holds no colour,
// or 1-bit when it holds only black and white, turned upright by
// `orientation` (EXIF, 1 to 8). None when Leptonica cannot make it.
PixPtr uprightPix(const image::Bitmap& bitmap, int orientation, image::Tones tones);

// A rectangle of pixels on an image of `width` by `height` pixels, given from
// its top-left corner with y down, as Leptonica and Tesseract give them,
// normalised to the image.
NormalizedRect normalized(const image::Rect& pixels, double width, double height);

// What the page's ink shows before it is read: the typical size of its
// characters in pixels (the median longer side of its connected pieces,
// the same whichever way the text runs), and the rectangle that holds them.
struct Ink {
  double glyphSize = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool lightOnDark = false;                 // as on signs and screens
  std::vector<std::pair<int, int>> pieces;  // width and height of those of letter size
};

// None when the page holds too few pieces to tell.
std::optional<Ink> measureInk(Pix* pix);

// The part of the page that holds its ink, with a margin of two characters,
// as dark text on a light ground, and where it lies on the page: what a
// page of a few characters is read on while its turn and script are tried.
struct InkCrop {
  PixPtr pix;
  int left = 0, top = 0;
};

// None for a page without ink.
std::optional<InkCrop> inkCrop(Pix* pix, const Ink& ink);

// The band of the page that holds the most ink: text rather than the
// margins or an empty middle. A picture no higher than a small one (a sign,
// a label, a card) is one band.
struct Band {
  int top = 0;
  int height = 0;
};
Band inkiestBand(Pix* pix, int bandFraction);

}  // namespace platform::text_recognition
