#include "platform/pdf/pdf.h"

#include <malloc.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <new>

namespace platform::pdf {
namespace {

// Poppler reports every repair of a damaged file through this function, by
// default onto standard error; the tool has its own messages.
void ignoreMessage(const std::string&, void*) {}

// Pages beyond this many pixels are drawn in grey (see renderUpright).
constexpr std::int64_t largestColourPixels = std::int64_t{1} << 24;

// Once per process, before the first document.
void prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(ignoreMessage, nullptr);
    // Each page's bitmaps (the rasteriser's, its copy, ours, the
    // recogniser's) are freed before the next page. Freeing such a block
    // raises glibc's threshold for mapping blocks of their own, so the next
    // page's came from the heap, which does not shrink: five pages took
    // 108 MB where one takes 76. A fixed threshold hands them back.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
  });
}

}  // namespace

struct Document::Impl {
  std::unique_ptr<poppler::document> document;
  bool encrypted = false;
  bool locked = false;  // while locked, nothing but unlocking may be asked
};

struct Page::Impl {
  std::shared_ptr<Document::Impl> owner;  // keeps the document's data alive
  std::unique_ptr<poppler::page> page;
};

std::expected<Document, std::string> Document::open(const std::string& path) {
  prepare();
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::unexpected("not a file");

  auto impl = std::make_shared<Impl>();
  // Poppler tries the empty user password by itself, so a document protected
  // by an empty one opens unlocked here already; one it cannot decrypt opens
  // locked.
  impl->document.reset(poppler::document::load_from_file(path));
  if (!impl->document) return std::unexpected("not a readable PDF document");
  impl->locked = impl->document->is_locked();
  impl->encrypted = impl->locked || impl->document->is_encrypted();
  return Document(std::move(impl));
}

// Stays true after unlocking, and is false for a document that opened without a password being
// given.
bool Document::isEncrypted() const { return impl_->encrypted; }

bool Document::isUnlocked() const { return !impl_->locked; }

bool Document::unlockWithPassword(const std::string& password) {
  // unlock() answers whether the document is still locked.
  if (impl_->locked) impl_->locked = impl_->document->unlock(password, password);
  return !impl_->locked;
}

std::int64_t Document::pageCount() const {
  return impl_->locked ? 0 : std::max(impl_->document->pages(), 0);
}

std::optional<Page> Document::page(std::int64_t number) const {
  if (impl_->locked || number < 1 || number > pageCount()) return std::nullopt;
  // None for a page that the page tree counts but does not reach (a tree that
  // loops back on itself).
  std::unique_ptr<poppler::page> page(impl_->document->create_page(static_cast<int>(number - 1)));
  if (!page) return std::nullopt;
  auto impl = std::make_shared<Page::Impl>();
  impl->owner = impl_;
  impl->page = std::move(page);
  return Page(std::move(impl));
}

Rect Page::cropBox() const {
  // Poppler's crop box lies within the media box, corners in order.
  poppler::rectf box = impl_->page->page_rect(poppler::crop_box);
  return {.x = std::fmin(box.left(), box.left() + box.width()),
          .y = std::fmin(box.top(), box.top() + box.height()),
          .width = std::fabs(box.width()),
          .height = std::fabs(box.height())};
}

int Page::rotationAngle() const {
  switch (impl_->page->orientation()) {
    case poppler::page::landscape:
      return 90;
    case poppler::page::upside_down:
      return 180;
    case poppler::page::seascape:
      return 270;
    case poppler::page::portrait:
      break;
  }
  return 0;
}

std::optional<image::Bitmap> Page::renderUpright(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                                 double scale) const {
  if (!image::bitmapSizeAllowed(pixelWidth, pixelHeight)) return std::nullopt;
  const int width = static_cast<int>(pixelWidth);
  const int height = static_cast<int>(pixelHeight);

  // A large page is drawn in grey from the start: the rasteriser holds the
  // bitmap and, while it draws a picture that covers the page, the picture
  // scaled to the page, each at four bytes a pixel in colour, and the
  // interface copies the bitmap once more. Reading a poster of 2^26 pixels
  // took 605 MB so, and takes 353 MB in grey; the recogniser reads grey
  // anyway.
  const bool drawnGrey = pixelWidth * pixelHeight > largestColourPixels;

  // Colour as 0xAARRGGBB in a native 32-bit word, the bitmap's own layout.
  const poppler::image::format_enum format =
      drawnGrey ? poppler::image::format_gray8 : poppler::image::format_argb32;
  poppler::page_renderer renderer;
  renderer.set_image_format(format);
  renderer.set_paper_color(0xFFFFFFFF);
  // Glyphs hinted and with smooth edges, as a screen shows them: unhinted,
  // a Chinese page read one character wrong and took the language choice
  // 1.6 times as long. Shapes without smooth edges, since smoothed rules and
  // frames next to text read worse (a link's dotted frame turned a
  // born-digital line into noise).
  renderer.set_render_hints(poppler::page_renderer::text_antialiasing |
                            poppler::page_renderer::text_hinting);
  // The slice from the turned crop box's top left corner, at `scale` pixels a
  // unit, is exactly the bitmap; the page's own rotation is applied by the
  // renderer, and whatever lies outside the crop box is paper.
  poppler::image drawn = renderer.render_page(impl_->page.get(), 72 * scale, 72 * scale, 0, 0,
                                              width, height, poppler::rotate_0);
  const int bytesPerPixel = drawnGrey ? 1 : 4;
  if (!drawn.is_valid() || drawn.width() != width || drawn.height() != height ||
      drawn.format() != format || drawn.bytes_per_row() < width * bytesPerPixel)
    return std::nullopt;

  const char* rows = drawn.const_data();
  const auto rowOf = [&](int y) {
    return rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(drawn.bytes_per_row());
  };
  const auto colourRowOf = [&](int y) { return reinterpret_cast<const std::uint32_t*>(rowOf(y)); };
  bool grey = true;
  for (int y = 0; y < height && grey && !drawnGrey; ++y) {
    const std::uint32_t* row = colourRowOf(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      if (((pixel >> 16) & 0xFF) != (pixel & 0xFF) || ((pixel >> 8) & 0xFF) != (pixel & 0xFF)) {
        grey = false;
        break;
      }
    }
  }

  image::Bitmap bitmap;
  const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  try {
    if (grey)
      bitmap.greyPixels.resize(count);
    else
      bitmap.pixels.resize(count);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixelsPerInch = 72 * scale;
  for (int y = 0; y < height; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (drawnGrey) {
      std::copy_n(reinterpret_cast<const std::uint8_t*>(rowOf(y)), width,
                  bitmap.greyPixels.data() + first);
    } else if (grey) {
      const std::uint32_t* from = colourRowOf(y);
      std::uint8_t* to = bitmap.greyPixels.data() + first;
      for (int x = 0; x < width; ++x) to[x] = static_cast<std::uint8_t>(from[x] & 0xFF);
    } else {
      // The fourth byte is the renderer's opaque alpha, which the bitmap
      // does not carry.
      const std::uint32_t* from = colourRowOf(y);
      std::uint32_t* to = bitmap.pixels.data() + first;
      for (int x = 0; x < width; ++x) to[x] = from[x] & 0xFFFFFF;
    }
  }
  return bitmap;
}

}  // namespace platform::pdf
