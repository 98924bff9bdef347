#include "platform/image/image.h"

#include <vips/vips.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/image/glib_log.h"

namespace platform::image {
namespace {

// libvips would also open PDF, SVG, ImageMagick's many formats and others;
// those are documents or bring their own parsers and fetch resources, so only
// still-image loaders are let through.
constexpr std::array<std::string_view, 8> allowedLoaders{
    "VipsForeignLoadPngFile",  "VipsForeignLoadSpngFile", "VipsForeignLoadJpegFile",
    "VipsForeignLoadTiffFile", "VipsForeignLoadWebpFile", "VipsForeignLoadNsgifFile",
    "VipsForeignLoadGifFile",  "VipsForeignLoadHeifFile",
};

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

bool startVips() {
  static const bool started = [] {
    silenceGlibLog();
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

}  // namespace

std::expected<DecodedImage, std::string> decodeFirstImage(const std::string& path) {
  if (!startVips()) return std::unexpected(vipsError("the image decoder cannot start"));
  const char* loader = vips_foreign_find_load(path.c_str());
  if (!loader) return std::unexpected(vipsError("not a readable image"));
  bool allowed = false;
  for (auto name : allowedLoaders) allowed = allowed || name == loader;
  if (!allowed) return std::unexpected("not an image format that is read: " + std::string(loader));

  ImagePtr image(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image) return std::unexpected(vipsError("not a readable image"));
  int width = vips_image_get_width(image.get());
  int height = vips_image_get_height(image.get());
  if (!bitmapSizeAllowed(width, height))
    return std::unexpected("the image is too large: " + std::to_string(width) + "x" +
                           std::to_string(height));

  DecodedImage decoded;
  int orientation = 1;
  if (vips_image_get_typeof(image.get(), VIPS_META_ORIENTATION) &&
      !vips_image_get_int(image.get(), VIPS_META_ORIENTATION, &orientation) && orientation >= 1 &&
      orientation <= 8) {
    decoded.orientation = orientation;
  }
  double xres = vips_image_get_xres(image.get());  // pixels per millimetre
  if (xres > 1) decoded.bitmap.pixelsPerInch = xres * 25.4;

  // Alpha goes onto white, then everything becomes 8-bit sRGB with three bands.
  if (vips_image_hasalpha(image.get())) {
    image = transformed(image, [](VipsImage* in, VipsImage** out) {
      double max = vips_image_get_format(in) == VIPS_FORMAT_USHORT ? 65535 : 255;
      VipsArrayDouble* background = vips_array_double_newv(1, max);
      int failed = vips_flatten(in, out, "background", background, nullptr);
      vips_area_unref(VIPS_AREA(background));
      return failed;
    });
    if (!image) return std::unexpected(vipsError("the image cannot be decoded"));
  }
  image = transformed(image, [](VipsImage* in, VipsImage** out) {
    return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
  });
  if (image && vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    image = transformed(image, [](VipsImage* in, VipsImage** out) {
      return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
    });
  }
  if (image && vips_image_get_bands(image.get()) > 3) {
    image = transformed(image, [](VipsImage* in, VipsImage** out) {
      return vips_extract_band(in, out, 0, "n", 3, nullptr);
    });
  }
  if (!image || vips_image_get_bands(image.get()) != 3)
    return std::unexpected(vipsError("the image cannot be decoded"));

  std::size_t size = 0;
  std::unique_ptr<unsigned char, decltype(&g_free)> bytes(
      static_cast<unsigned char*>(vips_image_write_to_memory(image.get(), &size)), g_free);
  if (!bytes || size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return std::unexpected(vipsError("the image cannot be decoded"));

  Bitmap& bitmap = decoded.bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const unsigned char* p = bytes.get();
  for (auto& pixel : bitmap.pixels) {
    pixel = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    p += 3;
  }
  return decoded;
}

}  // namespace platform::image
