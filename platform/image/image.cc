#include "platform/image/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace platform::image {
namespace {

// libvips would also open PDF, SVG, ImageMagick's many formats and others;
// those are documents or bring their own parsers and fetch resources, so only
// still-image loaders are let through.
constexpr std::array<std::string_view, 6> allowedLoaders{
    "VipsForeignLoadPngSource",  "VipsForeignLoadJpegSource",  "VipsForeignLoadTiffSource",
    "VipsForeignLoadWebpSource", "VipsForeignLoadNsgifSource", "VipsForeignLoadHeifSource",
};

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;
using SourcePtr = std::unique_ptr<VipsSource, Unref>;

// Closed after every libvips object that reads through it is gone.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// How each allowed loader spends its work on a picture larger than the
// bitmap bound. JPEG shrinks in the decoder itself. PNG and TIFF
// stream every declared row through the shrink, a few nanoseconds a pixel.
// The GIF decoder paints every frame onto a buffer of the whole canvas, four
// bytes a pixel, and a frame placed far outside the screen grows the canvas
// to reach it; the WebP and HEIF decoders too hold the whole picture before
// it shrinks. A few header bytes can declare billions of pixels to any of
// them.
enum class Work { shrinksWhileDecoding, streamsEveryPixel, holdsWholePicture };

Work workOf(std::string_view loader) {
  if (loader == "VipsForeignLoadNsgifSource" || loader == "VipsForeignLoadHeifSource" ||
      loader == "VipsForeignLoadWebpSource")
    return Work::holdsWholePicture;
  if (loader == "VipsForeignLoadPngSource" || loader == "VipsForeignLoadTiffSource")
    return Work::streamsEveryPixel;
  return Work::shrinksWhileDecoding;
}

// The most pixels that a decoder is asked for, by a file of `bytes` bytes,
// before anything is decoded. Those that stream every pixel take about ten
// nanoseconds each: a second's worth for any file, and as many as its bytes
// can fill at half the best compression (a bilevel 600 dpi scan of an A3 page
// of text: 70 million pixels in 120 kB). Those that hold the whole picture
// take four bytes of memory each: 16 million for any file, 128 a byte
// beyond (a photo takes about ten), never more than a gibibyte's worth.
std::int64_t workLimit(Work work, std::int64_t bytes) {
  bytes = std::clamp<std::int64_t>(bytes, 0, std::int64_t{1} << 40);
  switch (work) {
    case Work::streamsEveryPixel:
      return std::max(std::int64_t{1} << 27, bytes * 512);
    case Work::holdsWholePicture:
      return std::min(std::int64_t{1} << 28, std::max(std::int64_t{1} << 24, bytes * 128));
    case Work::shrinksWhileDecoding:
      break;
  }
  return std::numeric_limits<std::int64_t>::max();
}

// Deflate expands one byte to at most 1032, LZW about as much at eight bits
// a pixel; pictures that show text compress less (a bilevel 300 dpi scan of
// a typed page: about 300 pixels a byte).
constexpr std::int64_t maxPixelsPerByte = 1024;
// A 2048 x 2048 picture costs a few tens of milliseconds to decode.
constexpr std::int64_t minFillablePixels = std::int64_t{1} << 22;

bool startVips() {
  static const bool started = [] {
    if (VIPS_INIT("vessik")) return false;
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  return started;
}

std::string vipsError(std::string_view what) {
  std::string detail = vips_error_buffer();
  vips_error_clear();
  while (!detail.empty() && detail.back() == '\n') detail.pop_back();
  return detail.empty() ? std::string(what) : std::string(what) + ": " + detail;
}

// A new reference to the result of a vips operation, or null.
template <typename Operation>
ImagePtr transformed(const ImagePtr& in, Operation operation) {
  VipsImage* out = nullptr;
  if (operation(in.get(), &out)) return nullptr;
  return ImagePtr(out);
}

// The image scaled down to `size` while it is decoded: libvips shrinks JPEG,
// WebP and HEIF in the decoder itself and streams the others through the
// shrink, so that memory follows the result, not the file. Missing data ends
// the decoding at once: a header may promise billions of pixels that the
// file does not hold, and filling them in would take minutes.
ImagePtr shrunkOnLoad(VipsSource* source, Size size) {
  VipsImage* out = nullptr;
  if (vips_thumbnail_source(source, &out, static_cast<int>(size.width), "height",
                            static_cast<int>(size.height), "size", VIPS_SIZE_DOWN, "no_rotate",
                            TRUE, "option_string", "fail_on=truncated", nullptr))
    return nullptr;
  ImagePtr image(out);
  // The shrink rounds the shorter side to the nearest pixel, which may be one
  // more than the size allows.
  int width = std::min<int>(vips_image_get_width(out), static_cast<int>(size.width));
  int height = std::min<int>(vips_image_get_height(out), static_cast<int>(size.height));
  if (width == vips_image_get_width(out) && height == vips_image_get_height(out)) return image;
  return transformed(image, [&](VipsImage* in, VipsImage** cropped) {
    return vips_extract_area(in, cropped, 0, 0, width, height, nullptr);
  });
}

// The first image as 8-bit sRGB with three bands, or as 8-bit grey with one
// when it is stored without colour; alpha laid onto white.
ImagePtr asEightBit(ImagePtr image) {
  if (vips_image_hasalpha(image.get())) {
    image = transformed(image, [](VipsImage* in, VipsImage** out) {
      double max = vips_image_get_format(in) == VIPS_FORMAT_USHORT ? 65535 : 255;
      VipsArrayDouble* background = vips_array_double_newv(1, max);
      int failed = vips_flatten(in, out, "background", background, nullptr);
      vips_area_unref(VIPS_AREA(background));
      return failed;
    });
    if (!image) return nullptr;
  }
  const bool grey = vips_image_get_bands(image.get()) == 1;
  image = transformed(image, [grey](VipsImage* in, VipsImage** out) {
    return vips_colourspace(in, out, grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                            nullptr);
  });
  if (image && vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    image = transformed(image, [](VipsImage* in, VipsImage** out) {
      return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
    });
  }
  const int bands = grey ? 1 : 3;
  if (image && vips_image_get_bands(image.get()) > bands) {
    image = transformed(image, [bands](VipsImage* in, VipsImage** out) {
      return vips_extract_band(in, out, 0, "n", bands, nullptr);
    });
  }
  if (!image || vips_image_get_bands(image.get()) != bands) return nullptr;
  return image;
}

// Decoded rows go straight into the bitmap, a strip at a time and in the
// calling thread, so that no second copy of the whole image exists and no
// worker thread is started for a copy that is sequential anyway.
bool copyRows(VipsImage* image, Bitmap& bitmap) {
  std::unique_ptr<VipsRegion, Unref> region(vips_region_new(image));
  if (!region) return false;
  constexpr int stripRows = 64;
  for (int top = 0; top < bitmap.height; top += stripRows) {
    VipsRect area{.left = 0,
                  .top = top,
                  .width = bitmap.width,
                  .height = std::min(stripRows, bitmap.height - top)};
    if (vips_region_prepare(region.get(), &area)) return false;
    for (int y = area.top; y < area.top + area.height; ++y) {
      const auto* p = static_cast<const unsigned char*>(VIPS_REGION_ADDR(region.get(), 0, y));
      const std::size_t row = static_cast<std::size_t>(y) * bitmap.width;
      if (bitmap.isGrey()) {
        std::copy(p, p + bitmap.width, bitmap.greyPixels.data() + row);
        continue;
      }
      std::uint32_t* to = bitmap.pixels.data() + row;
      for (int x = 0; x < bitmap.width; ++x, p += 3)
        to[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  }
  return true;
}

// Whether the file stores one bit a pixel, black or white, as faxes and
// bilevel scans do: PNG says so in its header, TIFF in its first directory.
bool storesOneBit(int fd, std::string_view loader) {
  if (loader == "VipsForeignLoadPngSource") {
    // The signature, then the header chunk: length, "IHDR", width, height,
    // bit depth, colour type (0 for grey without alpha).
    std::array<unsigned char, 26> start{};
    if (::pread(fd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size()))
      return false;
    return std::memcmp(start.data() + 12, "IHDR", 4) == 0 && start[24] == 1 && start[25] == 0;
  }
  if (loader != "VipsForeignLoadTiffSource") return false;
  // A descriptor of its own, at its own offset, since libtiff reads from
  // where the descriptor stands and closes it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0) return false;
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFFdOpen(own, "picture", "r");
  if (!tiff) {
    ::close(own);
    return false;
  }
  std::uint16_t bits = 0, samples = 0;
  const bool oneBit = TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) == 1 &&
                      TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) == 1 &&
                      bits == 1 && samples == 1;
  TIFFClose(tiff);
  return oneBit;
}

}  // namespace

std::int64_t fillablePixels(std::int64_t bytes) {
  constexpr std::int64_t most = std::int64_t{1} << 50;
  if (bytes > most / maxPixelsPerByte) return most;
  return std::max(minFillablePixels, std::max<std::int64_t>(bytes, 0) * maxPixelsPerByte);
}

Size fittedSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  maxPixels = std::clamp<std::int64_t>(maxPixels, 1, maxBitmapPixels);
  auto fits = [&](Size s) {
    return bitmapSizeAllowed(s.width, s.height) && s.width * s.height <= maxPixels;
  };
  if (fits({width, height})) return {width, height};
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  double scale =
      std::min({static_cast<double>(maxBitmapSide) / w, static_cast<double>(maxBitmapSide) / h,
                std::sqrt(static_cast<double>(maxPixels) / w / h)});
  Size size{std::max<std::int64_t>(1, static_cast<std::int64_t>(w * scale)),
            std::max<std::int64_t>(1, static_cast<std::int64_t>(h * scale))};
  // Rounding may leave the product a row above the bound.
  while (!fits(size)) {
    if (size.width >= size.height) {
      --size.width;
    } else {
      --size.height;
    }
  }
  return size;
}

std::expected<DecodedImage, std::string> decodeFirstImage(const std::string& path) {
  if (!startVips()) return std::unexpected(vipsError("the image decoder cannot start"));
  // Opened here rather than by name in libvips, which would read "[...]" at
  // the end of a name as load options.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(std::string("cannot be read: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
    return std::unexpected("not a regular file");
  SourcePtr source(vips_source_new_from_descriptor(file.fd));
  if (!source) return std::unexpected(vipsError("cannot be read"));
  const char* loader = vips_foreign_find_load_source(source.get());
  if (!loader) return std::unexpected(vipsError("not a readable image"));
  bool allowed = false;
  for (auto name : allowedLoaders) allowed = allowed || name == loader;
  if (!allowed) return std::unexpected("not an image format that is read: " + std::string(loader));

  ImagePtr image(
      vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image) return std::unexpected(vipsError("not a readable image"));
  const int width = vips_image_get_width(image.get());
  const int height = vips_image_get_height(image.get());
  if (width < 1 || height < 1) return std::unexpected("the image is empty");
  const std::int64_t fillable = fillablePixels(status.st_size);
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  if (pixels > workLimit(workOf(loader), status.st_size)) {
    return std::unexpected("its " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels are more than " + std::to_string(status.st_size) +
                           " bytes can fill");
  }

  DecodedImage decoded;
  int orientation = uprightOrientation;
  if (vips_image_get_typeof(image.get(), VIPS_META_ORIENTATION) &&
      !vips_image_get_int(image.get(), VIPS_META_ORIENTATION, &orientation) && orientation >= 1 &&
      orientation <= 8) {
    decoded.orientation = orientation;
  }
  double xres = vips_image_get_xres(image.get());  // pixels per millimetre
  Size size = fittedSize(width, height, fillable);
  if (size.width != width || size.height != height) {
    image.reset();
    const bool oneBit = storesOneBit(file.fd, loader);
    image = shrunkOnLoad(source.get(), size);
    if (!image) return std::unexpected(vipsError("the image cannot be decoded"));
    xres *= static_cast<double>(vips_image_get_width(image.get())) / width;
    // The shrink greys the edges of black and white; black and white they
    // stay, as a scanner set a little coarser gives them, at an eighth of
    // the memory when they are read.
    if (oneBit && vips_image_get_bands(image.get()) == 1) {
      image = transformed(image, [](VipsImage* in, VipsImage** out) {
        return vips_moreeq_const1(in, out, 128, nullptr);
      });
      if (!image) return std::unexpected(vipsError("the image cannot be decoded"));
    }
  }
  if (xres > 1) decoded.bitmap.pixelsPerInch = xres * 25.4;

  image = asEightBit(std::move(image));
  if (!image) return std::unexpected(vipsError("the image cannot be decoded"));

  Bitmap& bitmap = decoded.bitmap;
  bitmap.width = vips_image_get_width(image.get());
  bitmap.height = vips_image_get_height(image.get());
  if (!bitmapSizeAllowed(bitmap.width, bitmap.height))
    return std::unexpected("the image cannot be decoded");
  const auto count =
      static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
  if (vips_image_get_bands(image.get()) == 1) {
    bitmap.greyPixels.resize(count);
  } else {
    bitmap.pixels.resize(count);
  }
  if (!copyRows(image.get(), bitmap))
    return std::unexpected(vipsError("the image cannot be decoded"));
  // Pages are often stored in colour that they do not use, and scans of
  // black and white at eight bits a pixel.
  keepGreyAsGrey(bitmap);
  keepBilevelAsBits(bitmap);
  return decoded;
}

}  // namespace platform::image
