#include "platform/image/image.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <array>
#include <string>

#include "platform/image/rect.h"
#include "platform/testing/temp_dir.h"

namespace platform::image {
namespace {

constexpr std::int64_t mebi = std::int64_t{1} << 20;

TEST(FillablePixels, Table) {
  struct Case {
    std::int64_t bytes, pixels;
  } cases[] = {
      {0, 4 * mebi},     // a screenful whatever the file
      {92, 4 * mebi},    // a header and a few codes
      {8192, 8 * mebi},  // 1024 pixels a byte
      {256 * 1024, 256 * mebi},
      {std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 50},  // no overflow
  };
  for (const auto& c : cases) EXPECT_EQ(fillablePixels(c.bytes), c.pixels) << c.bytes;
}

TEST(FittedSize, KeepsProportionsWithinBothBounds) {
  struct Case {
    std::int64_t width, height, maxPixels, fittedWidth, fittedHeight;
  } cases[] = {
      {2000, 1000, maxBitmapPixels, 2000, 1000},  // within: unchanged
      {40000, 100, maxBitmapPixels, 32767, 81},   // a side beyond 32767
      {8400, 8400, maxBitmapPixels, 8192, 8192},  // 2^26 pixels exactly
      {4096, 46336, 4 * mebi, 608, 6888},         // what a tiny file can fill
      {9000000000000000000, 10, maxBitmapPixels, 32767, 1},
  };
  for (const auto& c : cases) {
    Size size = fittedSize(c.width, c.height, c.maxPixels);
    EXPECT_EQ(size.width, c.fittedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.fittedHeight) << c.width << "x" << c.height;
    EXPECT_LE(size.width * size.height, c.maxPixels);
  }
}

// A line's box, relative to the part of a page it was read on, placed on the
// page: whole, in a corner, and a part that is itself a line.
TEST(Within, PlacesARelativeRectangleInItsOuter) {
  struct Case {
    Rect outer, inner, placed;
  } cases[] = {
      {{0, 0, 1, 1}, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
      {{0.5, 0.5, 0.5, 0.5}, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5}},
      {{0.5, 0, 0.5, 0.25}, {0.5, 0.5, 0.5, 0.5}, {0.75, 0.125, 0.25, 0.125}},
      {{100, 200, 400, 20}, {0.25, 0, 0.5, 1}, {200, 200, 200, 20}},
  };
  for (const auto& c : cases) {
    const Rect placed = within(c.outer, c.inner);
    EXPECT_DOUBLE_EQ(placed.x, c.placed.x);
    EXPECT_DOUBLE_EQ(placed.y, c.placed.y);
    EXPECT_DOUBLE_EQ(placed.width, c.placed.width);
    EXPECT_DOUBLE_EQ(placed.height, c.placed.height);
  }
}

TEST(TonesOf, Table) {
  auto bitmap = [](std::vector<std::uint32_t> pixels) {
    return Bitmap{.width = static_cast<int>(pixels.size()), .height = 1, .pixels = pixels};
  };
  struct Case {
    std::vector<std::uint32_t> pixels;
    Tones tones;
  } cases[] = {
      {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, Tones::oneColour},  // a white page
      {{0x000000, 0x000000}, Tones::oneColour},            // a black one
      {{0xFF2020, 0xFF2020}, Tones::oneColour},            // all red
      {{0xFFFFFFFF, 0x00FFFFFF}, Tones::oneColour},        // the fourth byte carries nothing
      {{0xFFFFFF, 0x000000, 0x7F7F7F}, Tones::grey},
      {{0xFFFFFF, 0xFFFFFF, 0xFFFFFE}, Tones::colour},   // one pixel off grey
      {{0xFF2020, 0xFFFFFF}, Tones::colour},             // red text on white
      {{0xFFFFFF, 0x000000, 0xFFFFFF}, Tones::bilevel},  // black text on white
      {{0x000000, 0xFFFFFF, 0xFEFEFE}, Tones::grey},     // one pixel off white
      {{0x000000, 0xFFFFFF, 0x0000FF}, Tones::colour},   // and one blue
  };
  for (const auto& c : cases) EXPECT_EQ(tonesOf(bitmap(c.pixels)), c.tones);

  // The grey form, as scans and faxes are decoded.
  struct GreyCase {
    std::vector<std::uint8_t> pixels;
    Tones tones;
  } greyCases[] = {
      {{0xFF, 0xFF}, Tones::oneColour},
      {{0x80, 0x80}, Tones::oneColour},
      {{0xFF, 0x00, 0xFF, 0x00}, Tones::bilevel},
      {{0xFF, 0x00, 0x01}, Tones::grey},  // one pixel off black
      {{0x01, 0xFF, 0x00}, Tones::grey},  // the first
  };
  for (const auto& c : greyCases) {
    Bitmap grey{.width = static_cast<int>(c.pixels.size()), .height = 1, .greyPixels = c.pixels};
    EXPECT_EQ(tonesOf(grey), c.tones);
  }
}

// Ten pixels a row take two bytes, the first pixel in the high bit; a page
// of one colour and a grey one keep their grey form.
TEST(KeepBilevelAsBits, OnlyPureBlackAndWhite) {
  Bitmap scan{
      .width = 10, .height = 2, .greyPixels = {0,   255, 255, 255, 255, 255, 255, 0,   0,   255,  //
                                               255, 255, 255, 255, 255, 255, 255, 255, 255, 0}};
  keepBilevelAsBits(scan);
  ASSERT_TRUE(scan.isBilevel());
  EXPECT_TRUE(scan.greyPixels.empty());
  EXPECT_TRUE(scan.complete());
  EXPECT_EQ(scan.bilevelPixels, (std::vector<std::uint8_t>{0x81, 0x80, 0x00, 0x40}));
  EXPECT_EQ(tonesOf(scan), Tones::bilevel);

  for (std::vector<std::uint8_t> pixels :
       {std::vector<std::uint8_t>{255, 255, 255}, std::vector<std::uint8_t>{0, 255, 128}}) {
    Bitmap kept{.width = 3, .height = 1, .greyPixels = pixels};
    keepBilevelAsBits(kept);
    EXPECT_FALSE(kept.isBilevel());
    EXPECT_EQ(kept.greyPixels, pixels);
  }
  Bitmap black{.width = 9, .height = 1, .bilevelPixels = {0xFF, 0x80}};
  EXPECT_EQ(tonesOf(black), Tones::oneColour);
  EXPECT_TRUE(black.complete());
  black.bilevelPixels.pop_back();
  EXPECT_FALSE(black.complete());
}

TEST(KeepGreyAsGrey, OnlyBitmapsWithoutColour) {
  Bitmap grey{.width = 3, .height = 1, .pixels = {0xFFFFFF, 0x000000, 0xFF7F7F7F}};
  keepGreyAsGrey(grey);
  EXPECT_TRUE(grey.isGrey());
  EXPECT_TRUE(grey.pixels.empty());
  EXPECT_EQ(grey.greyPixels, (std::vector<std::uint8_t>{255, 0, 127}));

  for (auto pixels : {std::vector<std::uint32_t>{0xFF2020, 0xFF2020},  // all red
                      std::vector<std::uint32_t>{0xFFFFFF, 0xFFFEFF}}) {
    Bitmap colour{.width = 2, .height = 1, .pixels = pixels};
    keepGreyAsGrey(colour);
    EXPECT_FALSE(colour.isGrey());
    EXPECT_EQ(colour.pixels, pixels);
  }
}

class DecodeFirstImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("image_test"), 0); }

  // A white page of 8-bit grey, or null; the caller owns it.
  static VipsImage* whitePage(int width, int height) {
    VipsImage* black = nullptr;
    if (vips_black(&black, width, height, nullptr)) return nullptr;
    VipsImage* white = nullptr;
    const int inverted = vips_invert(black, &white, nullptr);
    g_object_unref(black);
    if (inverted) return nullptr;
    VipsImage* page = nullptr;
    const int cast = vips_cast(white, &page, VIPS_FORMAT_UCHAR, nullptr);
    g_object_unref(white);
    return cast ? nullptr : page;
  }

  // Writes `image` in the format that the name's extension selects.
  std::string saved(VipsImage* image, const std::string& name, const char* options = "") {
    auto path = (dir.path() / name).string();
    EXPECT_EQ(vips_image_write_to_file(image, (path + options).c_str(), nullptr), 0)
        << vips_error_buffer();
    g_object_unref(image);
    return path;
  }

  testing_support::TempDir dir;
};

// 92 bytes whose one frame lies far below a 24 x 16 screen: its decoder
// would paint a canvas of 4096 x 46336 pixels (760 MB) for 26 bytes of codes.
const std::string gifFrameFarBelowScreen(
    "\x47\x49\x46\x38\x39\x61\x18\x00\x10\x00\x81\x00\x00\x47\x70\x4c\x14\x14"
    "\x14\xe6\xe6\xe6\x00\x00\x00\x21\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45"
    "\x32\x2e\x30\x03\x01\x00\x00\x00\x21\xf9\x04\x05\x00\x00\x00\x00\x2c\x00"
    "\x00\x00\x9d\x00\x10\x00\x18\x00\x02\x1a\x94\x8f\xa9\xcb\xed\x0f\xa3\x9c"
    "\xd4\x85\x8b\xb3\xc6\x6a\x7b\xdd\x7d\x62\x45\x96\xe6\x89\xa6\x2a\x53\x00"
    "\x00\x3b",
    92);

// Refused at once, before the decoder spends the work: a GIF whose canvas
// it would paint whole, a blank WebP of 6000 x 6000 pixels in a few
// kilobytes, which it would hold whole, and a fax-coded TIFF of 30000 x
// 30000 blank pixels in 15 kB, whose every row it would decode.
TEST_F(DecodeFirstImage, RefusesPicturesBeyondWhatTheirBytesFill) {
  auto gif = dir.write("tiny.gif", gifFrameFarBelowScreen);
  auto image = decodeFirstImage(gif);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), "its 4096 x 46336 pixels are more than 92 bytes can fill");

  VipsImage* bytes = whitePage(30000, 30000);
  ASSERT_NE(bytes, nullptr);
  VipsImage* webpPart = nullptr;
  ASSERT_EQ(vips_extract_area(bytes, &webpPart, 0, 0, 6000, 6000, nullptr), 0);
  auto webp = saved(webpPart, "blank.webp", "[Q=20]");
  auto tiff = saved(bytes, "fax.tif", "[compression=ccittfax4,bitdepth=1]");
  for (const auto& [path, size] :
       {std::pair(tiff, "30000 x 30000"), std::pair(webp, "6000 x 6000")}) {
    image = decodeFirstImage(path);
    ASSERT_FALSE(image.has_value()) << path;
    EXPECT_EQ(image.error(), "its " + std::string(size) + " pixels are more than " +
                                 std::to_string(std::filesystem::file_size(path)) +
                                 " bytes can fill");
  }
}

// A bilevel PNG of 6000 x 6000 pixels, all white, deflates to a few
// kilobytes: it is decoded at the size that those bytes can fill, and comes
// out one colour.
TEST_F(DecodeFirstImage, DecodesALargeCanvasOfFewBytesAtTheSizeTheyFill) {
  VipsImage* black = nullptr;
  ASSERT_EQ(vips_black(&black, 6000, 6000, nullptr), 0);
  VipsImage* white = nullptr;
  ASSERT_EQ(vips_invert(black, &white, nullptr), 0);
  g_object_unref(black);
  auto path = saved(white, "blank.png", "[bitdepth=1]");
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  ASSERT_LT(bytes * 1024, 6000 * 6000);

  auto image = decodeFirstImage(path);
  ASSERT_TRUE(image.has_value()) << image.error();
  const auto& bitmap = image->bitmap;
  EXPECT_LE(std::int64_t{bitmap.width} * bitmap.height, fillablePixels(bytes));
  EXPECT_NEAR(bitmap.width, bitmap.height, 1);
  EXPECT_GT(bitmap.width, 1000);
  ASSERT_TRUE(bitmap.isGrey());
  EXPECT_TRUE(bitmap.complete());
  EXPECT_EQ(tonesOf(bitmap), Tones::oneColour);
  EXPECT_EQ(bitmap.greyPixels.front(), 255);
}

// A black and white scan that is shrunk to fit comes out black and white,
// as PNG and as fax-coded TIFF; the same page stored in grey, beyond the
// bitmap bound, stays grey.
TEST_F(DecodeFirstImage, KeepsABilevelScanBilevelWhenItIsShrunk) {
  struct Case {
    const char* name;
    const char* options;
    int width;
    Tones tones;
  } cases[] = {{"scan.png", "[bitdepth=1]", 6000, Tones::bilevel},
               {"scan.tif", "[compression=ccittfax4,bitdepth=1]", 6000, Tones::bilevel},
               {"scan-grey.png", "", 12000, Tones::grey}};
  for (const auto& c : cases) {
    // A white page with black bars where lines of text would be, of more
    // pixels than its few bytes fill.
    VipsImage* page = whitePage(c.width, 6000);
    ASSERT_NE(page, nullptr);
    VipsImage* drawn = vips_image_copy_memory(page);
    g_object_unref(page);
    ASSERT_NE(drawn, nullptr);
    for (int top = 500; top < 5500; top += 97)
      ASSERT_EQ(vips_draw_rect1(drawn, 0, 400, top, 5201, 41, "fill", TRUE, nullptr), 0);
    auto path = saved(drawn, c.name, c.options);

    auto image = decodeFirstImage(path);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
    const auto& bitmap = image->bitmap;
    EXPECT_LT(bitmap.width, c.width) << c.name;
    EXPECT_TRUE(bitmap.complete()) << c.name;
    EXPECT_EQ(tonesOf(bitmap), c.tones) << c.name;
    EXPECT_EQ(bitmap.isBilevel(), c.tones == Tones::bilevel) << c.name;
  }
}

// A picture whose bytes fill it comes at its own size: one stored without
// colour as one byte a pixel, a coloured one, or grey with alpha laid on
// white, as RGB or grey as stored.
TEST_F(DecodeFirstImage, KeepsThePictureThatItsBytesFill) {
  struct Case {
    const char* name;
    int bands;
    bool grey;
  } cases[] = {{"grey.png", 1, true},
               {"colour.png", 3, false},
               {"grey-alpha.png", 2, true},
               {"colour.jpg", 3, false},
               {"grey.tif", 1, true}};
  for (const auto& c : cases) {
    VipsImage* noise = nullptr;
    ASSERT_EQ(vips_gaussnoise(&noise, 1500, 1000, "mean", 128.0, "sigma", 40.0, nullptr), 0);
    // Grey as it is, with an opaque alpha band, or with two more bands of colour.
    VipsImage* picked = nullptr;
    const std::array<double, 2> moreBands{10, 200};
    if (c.bands == 1) {
      picked = noise;
      g_object_ref(picked);
    } else if (c.bands == 2) {
      ASSERT_EQ(vips_bandjoin_const1(noise, &picked, 255, nullptr), 0);
    } else {
      ASSERT_EQ(
          vips_bandjoin_const(noise, &picked, const_cast<double*>(moreBands.data()), 2, nullptr),
          0);
    }
    g_object_unref(noise);
    VipsImage* eight = nullptr;
    ASSERT_EQ(vips_cast(picked, &eight, VIPS_FORMAT_UCHAR, nullptr), 0);
    g_object_unref(picked);
    auto path = saved(eight, c.name);

    auto image = decodeFirstImage(path);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
    const auto& bitmap = image->bitmap;
    EXPECT_EQ(bitmap.width, 1500) << c.name;
    EXPECT_EQ(bitmap.height, 1000) << c.name;
    EXPECT_EQ(bitmap.isGrey(), c.grey) << c.name;
    EXPECT_TRUE(bitmap.complete()) << c.name;
    EXPECT_EQ(tonesOf(bitmap), c.grey ? Tones::grey : Tones::colour) << c.name;
  }
}

}  // namespace
}  // namespace platform::image
