#include "ocr/render.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ocr/testing/pdf_objects.h"
#include "ocr/testing/sample_documents.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"

namespace ocr {
namespace {

TEST(RenderSize, Table) {
  struct Case {
    double width, height;
    int rotation;
    std::int64_t pixelWidth, pixelHeight;
    double scale;
  } cases[] = {
      {612, 792, 90, 2400, 1855, 2400.0 / 792},  // 1854.5... rounds up
      {612, 792, 0, 1855, 2400, 2400.0 / 792},
      {612, 792, 270, 2400, 1855, 2400.0 / 792},
      {612, 792, 180, 1855, 2400, 2400.0 / 792},
      {100, 50, 0, 600, 300, 6},       // small pages at most six times
      {3000, 4000, 0, 3000, 4000, 1},  // large pages at one pixel a unit
      {400, 400, 0, 2400, 2400, 6},
      {1.5, 500, 0, 7, 2400, 4.8},   // 1.5 x 4.8 = 7.2
      {2.5, 1000, 0, 6, 2400, 2.4},  // 6.0
  };
  for (auto& c : cases) {
    auto size = renderSize(c.width, c.height, c.rotation);
    ASSERT_TRUE(size.has_value()) << c.width << "x" << c.height;
    EXPECT_EQ(size->pixelWidth, c.pixelWidth) << c.width << "x" << c.height << " @" << c.rotation;
    EXPECT_EQ(size->pixelHeight, c.pixelHeight) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(size->scale, c.scale);
  }
}

TEST(RenderSize, NoImage) {
  EXPECT_FALSE(renderSize(1, 500, 0));  // a side of one unit
  EXPECT_FALSE(renderSize(500, 1, 90));
  EXPECT_FALSE(renderSize(0, 0, 0));
  EXPECT_FALSE(renderSize(-10, 500, 0));
  EXPECT_FALSE(renderSize(1e300, 1e300, 0));  // beyond 64-bit integers
  EXPECT_FALSE(renderSize(std::numeric_limits<double>::infinity(), 10, 0));
  EXPECT_FALSE(renderSize(std::numeric_limits<double>::quiet_NaN(), 10, 0));
  // Just within the 64-bit range: a size, though no bitmap is ever made of it.
  auto huge = renderSize(9.0e18, 10, 0);
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->pixelWidth, 9000000000000000000);
}

// A page whose bitmap would exceed the bound is drawn smaller to fit it, in
// its own proportions, rather than lost.
TEST(RenderSize, WithinBitmapBound) {
  struct Case {
    std::int64_t pixelWidth, pixelHeight;
    double scale;
    std::int64_t fittedWidth, fittedHeight;
    double fittedScale;
  } cases[] = {
      {1855, 2400, 2400.0 / 792, 1855, 2400, 2400.0 / 792},  // within: unchanged
      {8400, 8400, 1, 8192, 8192, 8192.0 / 8400},            // a poster: 2^26 pixels
      {40000, 1000, 1, 32767, 819, 819.0 / 1000},            // a banner: 32767 a side
      {9000000000000000000, 10, 1, 32767, 1, 32767 / 9e18},
  };
  for (const auto& c : cases) {
    RenderSize drawn = withinBitmapBound({c.pixelWidth, c.pixelHeight, c.scale});
    EXPECT_EQ(drawn.pixelWidth, c.fittedWidth) << c.pixelWidth << "x" << c.pixelHeight;
    EXPECT_EQ(drawn.pixelHeight, c.fittedHeight) << c.pixelWidth << "x" << c.pixelHeight;
    EXPECT_DOUBLE_EQ(drawn.scale, c.fittedScale) << c.pixelWidth << "x" << c.pixelHeight;
  }
}

class RenderPdf : public ::testing::Test {
 protected:
  // A one-page PDF of `width` by `height` units, turned by `rotate` degrees.
  std::optional<platform::image::Bitmap> rendered(double width, double height, int rotate = 0) {
    auto path = dir.path() / "page.pdf";
    auto page = ocr_samples::englishPage();
    page.width = width;
    page.height = height;
    ocr_samples::writePdf(path, {page});
    if (rotate) {
      auto turned = dir.path() / "turned.pdf";
      auto r = testing_support::run(
          "/usr/bin/qpdf", {.args = {"--rotate=+" + std::to_string(rotate), path, turned}});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      path = turned;
    }
    auto document = platform::pdf::Document::open(path);
    EXPECT_TRUE(document.has_value());
    if (!document) return std::nullopt;
    auto first = document->page(1);
    EXPECT_TRUE(first.has_value());
    return first ? render(*first) : std::nullopt;
  }
  testing_support::TempDir dir;
};

TEST_F(RenderPdf, Sizes) {
  struct Case {
    double width, height;
    int rotate;
    int pixelWidth, pixelHeight;
  } cases[] = {
      {612, 792, 90, 2400, 1855},
      {100, 50, 0, 600, 300},
      {3000, 4000, 0, 3000, 4000},
  };
  for (auto& c : cases) {
    auto bitmap = rendered(c.width, c.height, c.rotate);
    ASSERT_TRUE(bitmap.has_value()) << c.width << "x" << c.height;
    EXPECT_EQ(bitmap->width, c.pixelWidth);
    EXPECT_EQ(bitmap->height, c.pixelHeight);
    EXPECT_TRUE(bitmap->complete());
  }
  EXPECT_FALSE(rendered(1, 500).has_value());

  // A poster of 8400 x 8400 units, beyond 2^26 pixels at one pixel a unit.
  auto poster = rendered(8400, 8400);
  ASSERT_TRUE(poster.has_value());
  EXPECT_EQ(poster->width, 8192);
  EXPECT_EQ(poster->height, 8192);
}

// True where the bitmap shows ink rather than paper, in any of its forms: a
// tone darker than near white (a shrunk picture's paper may come a shade
// off white).
bool inkAt(const platform::image::Bitmap& b, int x, int y) {
  constexpr unsigned paper = 0xF0;
  const std::size_t at = std::size_t(y) * std::size_t(b.width) + std::size_t(x);
  if (b.isBilevel())
    return (b.bilevelPixels[std::size_t(y) * b.bilevelRowBytes() + std::size_t(x) / 8] >>
            (7 - x % 8)) &
           1;
  if (b.isGrey()) return b.greyPixels[at] < paper;
  const std::uint32_t pixel = b.pixels[at];
  return std::min({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF}) < paper;
}

// Ink in the bitmap's top, bottom, left and right halves.
struct Halves {
  long top = 0, bottom = 0, left = 0, right = 0;
};
Halves inkHalves(const platform::image::Bitmap& b) {
  Halves halves;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (inkAt(b, x, y)) {
        (y < b.height / 2 ? halves.top : halves.bottom)++;
        (x < b.width / 2 ? halves.left : halves.right)++;
      }
  return halves;
}

// White where nothing is drawn, and the page's top (where the text starts)
// where the page's own rotation puts it: turned clockwise by a quarter, the
// top edge is on the right and the text runs down the right half; by a half,
// the text is at the bottom; by three quarters, down the left half.
TEST_F(RenderPdf, UprightOnWhite) {
  struct Case {
    int rotate;
    int width, height;
    long Halves::*moreInk;
    long Halves::*lessInk;
  } cases[] = {
      {0, 1855, 2400, &Halves::top, &Halves::bottom},
      {90, 2400, 1855, &Halves::right, &Halves::left},
      {180, 1855, 2400, &Halves::bottom, &Halves::top},
      {270, 2400, 1855, &Halves::left, &Halves::right},
  };
  for (const auto& c : cases) {
    auto bitmap = rendered(612, 792, c.rotate);
    ASSERT_TRUE(bitmap.has_value()) << c.rotate;
    EXPECT_EQ(bitmap->width, c.width) << c.rotate;
    EXPECT_EQ(bitmap->height, c.height) << c.rotate;
    EXPECT_FALSE(inkAt(*bitmap, 0, 0)) << c.rotate;
    EXPECT_FALSE(inkAt(*bitmap, bitmap->width - 1, bitmap->height - 1)) << c.rotate;
    Halves halves = inkHalves(*bitmap);
    EXPECT_GT(halves.*c.moreInk, 4 * (halves.*c.lessInk)) << c.rotate;
  }
}

// Black text on white comes as one byte a pixel, which the recogniser reads
// as it would read the same grey in RGB; a page with colour keeps it.
TEST(RenderBitmap, GreyPagesAsGreyAndColourAsColour) {
  testing_support::TempDir dir;
  auto page = ocr_samples::englishPage();
  auto red = page;
  red.ink = {0.8, 0.1, 0.1};
  ocr_samples::writePdf(dir.path() / "pages.pdf", {page, red});
  auto document = platform::pdf::Document::open(dir.path() / "pages.pdf");
  ASSERT_TRUE(document.has_value());
  auto grey = render(*document->page(1));
  ASSERT_TRUE(grey.has_value());
  EXPECT_TRUE(grey->isGrey());
  EXPECT_TRUE(grey->complete());
  auto colour = render(*document->page(2));
  ASSERT_TRUE(colour.has_value());
  EXPECT_FALSE(colour->isGrey());
  EXPECT_TRUE(colour->complete());
  bool reddish = false, fourthByte = false;
  for (std::uint32_t pixel : colour->pixels) {
    fourthByte = fourthByte || (pixel >> 24) != 0;
    reddish = reddish || ((pixel >> 16) & 0xFF) > (pixel & 0xFF) + 100;
  }
  EXPECT_TRUE(reddish);
  EXPECT_FALSE(fourthByte) << "the fourth byte carries no alpha";
}

// A picture larger than 32767 pixels a side, on a page wider than the
// bitmap, shrinks onto the bitmap instead of vanishing.
TEST(RenderBitmap, PicturesBeyondAnyBitmapSide) {
  testing_support::TempDir dir;
  ocr_samples::SamplePage line{
      .width = 612, .height = 60, .paragraphs = {"A line on a very big picture."}, .margin = 12};
  ocr_samples::writeBilevelPicturePdf(dir.path() / "poster.pdf", line, 4, 14, 600);
  auto document = platform::pdf::Document::open(dir.path() / "poster.pdf");
  ASSERT_TRUE(document.has_value());
  auto bitmap = render(*document->page(1));
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->width, 4113);  // 34272 pixels at 600 dpi, one pixel a unit
  EXPECT_EQ(bitmap->height, 403);
  // The line sits in the upper half of the left half, as drawn.
  Halves halves = inkHalves(*bitmap);
  EXPECT_GT(halves.top, 2000);
  EXPECT_GT(halves.left, 2000);
  EXPECT_LT(halves.bottom, halves.top / 20);
  EXPECT_LT(halves.right, halves.left / 20);
}

// Only the crop box is drawn, from its own corner, however far it lies from
// the media box's, and turned by the page's rotation: ink fills the crop
// box's upper half and everything outside it.
TEST(RenderBitmap, CropBoxTurnedByTheRotation) {
  struct Case {
    int rotate;
    int width, height;
    long Halves::*inked;
    long Halves::*blank;
  } cases[] = {
      {0, 1836, 2376, &Halves::top, &Halves::bottom},
      {90, 2376, 1836, &Halves::right, &Halves::left},
      {180, 1836, 2376, &Halves::bottom, &Halves::top},
      {270, 2376, 1836, &Halves::left, &Halves::right},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    dir.write("cropped.pdf",
              ocr_samples::pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox "
                                "[306 396 612 792] /Rotate " +
                                    std::to_string(c.rotate) + " /Contents 4 0 R >>",
                                ocr_samples::stream("",
                                                    "0 0 306 792 re f 0 0 612 396 re f "
                                                    "306 594 306 198 re f")}));
    auto document = platform::pdf::Document::open(dir.path() / "cropped.pdf");
    ASSERT_TRUE(document.has_value());
    auto page = document->page(1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->rotationAngle(), c.rotate);
    auto bitmap = render(*page);
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(bitmap->width, c.width) << c.rotate;
    EXPECT_EQ(bitmap->height, c.height) << c.rotate;
    Halves halves = inkHalves(*bitmap);
    const long half = long(c.width) * c.height / 2;
    EXPECT_GT(halves.*c.inked, half * 99 / 100) << c.rotate;
    EXPECT_LT(halves.*c.blank, half / 100) << c.rotate;
  }
}

// A page tree that lists its own root counts a page that it never reaches.
TEST(RenderBitmap, PagesThatAPageTreeNeverReaches) {
  testing_support::TempDir dir;
  dir.write("loop.pdf",
            ocr_samples::pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}));
  auto document = platform::pdf::Document::open(dir.path() / "loop.pdf");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->pageCount(), 2);
  EXPECT_TRUE(document->page(1).has_value());
  EXPECT_FALSE(document->page(2).has_value());
  EXPECT_FALSE(document->page(3).has_value());
}

TEST(RenderBitmap, RefusesSizesBeyondTheBound) {
  testing_support::TempDir dir;
  auto path = dir.path() / "page.pdf";
  ocr_samples::writePdf(path, {ocr_samples::englishPage()});
  auto document = platform::pdf::Document::open(path);
  ASSERT_TRUE(document.has_value());
  auto page = document->page(1);
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->renderUpright(40000, 10, 1));   // a side beyond 32767
  EXPECT_FALSE(page->renderUpright(9000, 9000, 1));  // 81 million pixels
  EXPECT_FALSE(page->renderUpright(0, 10, 1));
  EXPECT_TRUE(page->renderUpright(8192, 8192, 1).has_value());  // exactly 2^26
}

}  // namespace
}  // namespace ocr
