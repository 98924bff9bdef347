#pragma once
// PDF documents, their pages and their rendering, backed by Poppler's C++
// interface and its own rasteriser.
//
// Objects are used from one thread at a time. A Page keeps its Document's
// data alive on its own.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/bitmap.h"
#include "platform/image/rect.h"

namespace platform::pdf {

// A rectangle in PDF units (points).
using Rect = image::Rect;

class Page {
 public:
  struct Impl;
  explicit Page(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  Rect cropBox() const;

  // The page's own turn in degrees clockwise: 0, 90, 180 or 270.
  int rotationAngle() const;

  // A bitmap of exactly pixelWidth by pixelHeight, filled white, showing the
  // crop box turned upright by the page's rotation, every PDF unit drawn as
  // `scale` pixels. In the grey form when every pixel is grey (most pages of
  // text and scans), as the image decoder keeps such pictures: a quarter of
  // the memory while the page is read. A page of more than 2^24 pixels (a
  // poster) is drawn in grey, in a quarter of the memory of colour. None
  // when bitmapSizeAllowed() refuses the size or the memory cannot be had.
  std::optional<image::Bitmap> renderUpright(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                             double scale) const;

 private:
  std::shared_ptr<Impl> impl_;
};

class Document {
 public:
  struct Impl;

  // The document at `path`, or a description of why it is not a readable PDF.
  // An encrypted document opens too, locked unless its user password is empty.
  static std::expected<Document, std::string> open(const std::string& path);

  bool isEncrypted() const;
  bool isUnlocked() const;
  // True when the document is unlocked now, by this password or before.
  bool unlockWithPassword(const std::string& password);

  // The number of pages; 0 while locked.
  std::int64_t pageCount() const;
  // Page `number`, counted from 1; none when there is no such page.
  std::optional<Page> page(std::int64_t number) const;

 private:
  explicit Document(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::pdf
