#include "ocr/render.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(bitmap->pixels.size(), std::size_t(c.pixelWidth) * std::size_t(c.pixelHeight));
  }
  EXPECT_FALSE(rendered(1, 500).has_value());

  // A poster of 8400 x 8400 units, beyond 2^26 pixels at one pixel a unit.
  auto poster = rendered(8400, 8400);
  ASSERT_TRUE(poster.has_value());
  EXPECT_EQ(poster->width, 8192);
  EXPECT_EQ(poster->height, 8192);
}

// White where nothing is drawn, and the page's top (where the text starts)
// at the top of the bitmap, also for a page turned by a quarter.
TEST_F(RenderPdf, UprightOnWhite) {
  auto inkRows = [](const platform::image::Bitmap& b, int fromRow, int toRow) {
    int ink = 0;
    for (int y = fromRow; y < toRow; ++y)
      for (int x = 0; x < b.width; ++x)
        if ((b.pixels[std::size_t(y) * b.width + x] & 0xFFFFFF) != 0xFFFFFF) ++ink;
    return ink;
  };
  auto plain = rendered(612, 792);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->pixels.front() & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_GT(inkRows(*plain, 0, plain->height / 2),
            inkRows(*plain, plain->height / 2, plain->height));

  // Turned clockwise, the page's top edge is on the right: the text runs
  // down the right half.
  auto turned = rendered(612, 792, 90);
  ASSERT_TRUE(turned.has_value());
  int right = 0, left = 0;
  for (int y = 0; y < turned->height; ++y)
    for (int x = 0; x < turned->width; ++x)
      if ((turned->pixels[std::size_t(y) * turned->width + x] & 0xFFFFFF) != 0xFFFFFF)
        (x >= turned->width / 2 ? right : left)++;
  EXPECT_GT(right, left);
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
