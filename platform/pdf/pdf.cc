/*
 * Opens PDF files with Poppler and draws their pages through cairo into pixel buffers. Opening
 * turns the path into a file URI and loads it; an encrypted file that needs a password is kept
 * without a Poppler document until unlocking loads the same URI again. While it is locked there
 * are no pages to hand out. Copies of a document share one state, so unlocking one unlocks them
 * all.
 */
#include "platform/pdf/pdf.h"

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <filesystem>
#include <new>

namespace platform::pdf {
namespace {

// unique_ptr never calls its deleter on null, so g_object_unref() always gets an object.
struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};

}  // namespace

struct Document::Impl {
  std::string uri;
  std::unique_ptr<PopplerDocument, Unref> document;  // null while locked
  bool encrypted = false;
};

struct Page::Impl {
  std::shared_ptr<Document::Impl> owner;  // keeps the document's data alive
  // Declared after the owner so that it is destroyed first: the page is released while its
  // document still exists.
  std::unique_ptr<PopplerPage, Unref> page;
};

std::expected<Document, std::string> Document::open(const std::string& path) {
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(path, ignored);
  // Errors count as "no" here, so a missing path, a directory and a failed absolute() all end at
  // this return.
  if (!std::filesystem::is_regular_file(absolute, ignored)) return std::unexpected("not a file");

  GError* error = nullptr;
  // GLib accepts only an absolute path here and returns a string that has to be freed, hence the
  // copy into impl->uri.
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (!uri) {
    std::string message = error ? error->message : "not a file name";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  auto impl = std::make_shared<Impl>();
  impl->uri = uri;
  g_free(uri);

  // Poppler tries the empty user password by itself, so a document protected
  // by an empty one opens here already.
  impl->document.reset(poppler_document_new_from_file(impl->uri.c_str(), nullptr, &error));
  if (!impl->document) {
    // Only this error leads to a locked document; every other failure ends the opening with
    // Poppler's message.
    bool encrypted =
        error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
    std::string message = error ? error->message : "not a PDF document";
    g_clear_error(&error);
    if (!encrypted) return std::unexpected(message);
    impl->encrypted = true;
  }
  return Document(std::move(impl));
}

// Stays true after unlocking, and is false for a document that opened without a password being
// given.
bool Document::isEncrypted() const { return impl_->encrypted; }

bool Document::isUnlocked() const { return impl_->document != nullptr; }

bool Document::unlockWithPassword(const std::string& password) {
  // Once unlocked, a wrong password gives true as well, and the pages keep their document.
  if (impl_->document) return true;
  GError* error = nullptr;
  impl_->document.reset(
      poppler_document_new_from_file(impl_->uri.c_str(), password.c_str(), &error));
  g_clear_error(&error);
  return impl_->document != nullptr;
}

std::int64_t Document::pageCount() const {
  return impl_->document ? poppler_document_get_n_pages(impl_->document.get()) : 0;
}

std::optional<Page> Document::page(std::int64_t number) const {
  // The upper bound comes from an int, so the cast below cannot overflow; Poppler counts from 0,
  // making page 1 its index 0.
  if (!impl_->document || number < 1 || number > pageCount()) return std::nullopt;
  PopplerPage* page =
      poppler_document_get_page(impl_->document.get(), static_cast<int>(number - 1));
  if (!page) return std::nullopt;
  auto impl = std::make_shared<Page::Impl>();
  impl->owner = impl_;
  impl->page.reset(page);
  return Page(std::move(impl));
}

Rect Page::cropBox() const {
  PopplerRectangle box{};
  poppler_page_get_crop_box(impl_->page.get(), &box);
  // The corners may come in either order: x1 = 612 and x2 = 0 still give x = 0 and width 612.
  return {.x = std::fmin(box.x1, box.x2),
          .y = std::fmin(box.y1, box.y2),
          .width = std::fabs(box.x2 - box.x1),
          .height = std::fabs(box.y2 - box.y1)};
}

int Page::rotationAngle() const {
  // poppler_page_get_size() gives the crop box's size as turned by the page.
  double width = 0, height = 0;
  poppler_page_get_size(impl_->page.get(), &width, &height);
  Rect box = cropBox();
  // A 612 by 792 crop box reported as 792 by 612 reads as 90. A square page looks the same either
  // way and reads as 0.
  bool swapped = box.width != box.height && width == box.height && height == box.width;
  return swapped ? 90 : 0;
}

std::optional<image::Bitmap> Page::renderUpright(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                                 double scale) const {
  if (!image::bitmapSizeAllowed(pixelWidth, pixelHeight)) return std::nullopt;
  int width = static_cast<int>(pixelWidth);
  int height = static_cast<int>(pixelHeight);
  // The pixels are packed without padding, 400 bytes for a row of 100, so cairo has to agree to
  // that stride.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != width * 4) return std::nullopt;

  image::Bitmap bitmap;
  try {
    bitmap.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  bitmap.width = width;
  bitmap.height = height;
  // A PDF unit is 1/72 inch, so a scale of 2 means 144 pixels per inch.
  bitmap.pixelsPerInch = 72 * scale;

  // The surface draws straight into the vector's memory, which must not be resized until the
  // surface is destroyed.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels.data()),
                                          CAIRO_FORMAT_RGB24, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  // A failed surface also puts its context in an error state, so one check covers both.
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    // Poppler draws the crop box at the origin, turned by the page's rotation.
    poppler_page_render(impl_->page.get(), cr);
    cairo_surface_flush(surface);
    // A cairo error sticks to its context, so this catches a failure in any drawing call above.
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!ok) return std::nullopt;
  return bitmap;
}

}  // namespace platform::pdf
