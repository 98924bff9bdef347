#pragma once
// Recognition of one page: the explicit and the automatic language choice,
// with the East Asian second pass.

#include <expected>
#include <string>
#include <vector>

#include "ocr/options.h"
#include "platform/image/bitmap.h"
#include "platform/text_recognition/text_recognition.h"

namespace ocr {

// Whether a pass lets the page choose among its languages.
enum class LanguageDetection { automatic, off };

// The arranged text of one recognition pass over `bitmap`, turned upright by
// `orientation`, with `languages` in order and automatic detection as
// `detection` says; or the recogniser's error description.
std::expected<std::string, std::string> read(platform::text_recognition::Recognizer& recognizer,
                                             const platform::image::Bitmap& bitmap, int orientation,
                                             const std::vector<std::string>& languages,
                                             LanguageDetection detection);

// The text of one page: one pass with the explicit languages of `options`, or
// the automatic choice with a second pass when the first looks Korean,
// Japanese or Chinese. A failure of any pass fails the page. `recognizer`
// serves the whole document; it holds nothing of the page afterwards.
std::expected<std::string, std::string> recognize(platform::text_recognition::Recognizer& recognizer,
                                                  const platform::image::Bitmap& bitmap,
                                                  int orientation, const Options& options);

}  // namespace ocr
