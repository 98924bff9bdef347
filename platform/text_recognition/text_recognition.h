#pragma once
// The text recogniser, backed by Tesseract 5 through its C++ API.
//
// Languages are named in the recogniser's own notation ("en-US", "fr-FR",
// "zh-Hans", ...), each mapped to one set of Tesseract language data. A
// Recognizer serves one document: it starts engines once per language list
// and reuses them for later pages, and it knows the page it read last, so
// that a second pass over the same page reads only what the first did not.
// Single-threaded use: one call at a time, from one thread.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/bitmap.h"
#include "platform/image/rect.h"

namespace platform::text_recognition {

// Normalised to the upright image: 0 to 1 across it, origin bottom-left, y up.
using NormalizedRect = image::Rect;

// One recognised text line.
struct Observation {
  NormalizedRect boundingBox;
  std::optional<std::string> topCandidate;  // the best reading, if any
};

enum class RecognitionLevel {
  accurate,  // Tesseract's LSTM engine
};

struct Request {
  RecognitionLevel level = RecognitionLevel::accurate;
  bool usesLanguageCorrection = true;             // the language data's dictionaries
  std::vector<std::string> recognitionLanguages;  // the first is preferred
  // Lets the page choose among recognitionLanguages (all supported languages
  // when the list is empty) by its script and, for Latin script, its words.
  bool automaticallyDetectsLanguage = false;
};

// The codes whose language data is installed, in a fixed order; a
// description of the problem when the data folder cannot be read.
std::expected<std::vector<std::string>, std::string> supportedLanguages();

class Recognizer {
 public:
  Recognizer();
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // The text lines of `bitmap` as turned upright by `orientation` (the EXIF
  // orientation, 1 to 8; others count as 1), in a stable order: by block,
  // then from the top of each block. Text that runs sideways or upside down
  // in the upright bitmap is read turned the right way when detection is
  // confident, and the boxes are then relative to the page so turned. Fails
  // with a description when a language of the request has no installed data
  // (naming it), an engine cannot start, or the recognition fails. Calls
  // between two forgetPage() take the same bitmap and orientation: they are
  // passes over one page, and share what the first learnt of it.
  std::expected<std::vector<Observation>, std::string> perform(const image::Bitmap& bitmap,
                                                               int orientation,
                                                               const Request& request);

  // Frees what the recogniser holds of the page it read last; the next
  // perform() reads a new page.
  void forgetPage();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::text_recognition
