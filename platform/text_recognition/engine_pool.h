#pragma once
// Started Tesseract engines, by language data and dictionary use, kept for
// the pages that follow: starting one costs far more than reading a page.

#include <tesseract/baseapi.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

namespace platform::text_recognition {

using Engine = tesseract::TessBaseAPI;

class EnginePool {
 public:
  // Sets up the libraries as the engines need them (threads, quiet errors).
  EnginePool();

  // The engine for `dataNames` ("jpn+chi_sim", "osd"), started on first use;
  // with `dictionaries` off its word lists stay unloaded. Beyond a few
  // engines the one unused longest is closed, so that a document in many
  // languages does not hold every model at once.
  std::expected<Engine*, std::string> engine(const std::string& dataNames, bool dictionaries,
                                             tesseract::OcrEngineMode mode);

 private:
  struct Started {
    std::unique_ptr<Engine> engine;
    std::uint64_t lastUse = 0;
  };
  std::map<std::string, Started> started_;
  std::uint64_t uses_ = 0;
};

}  // namespace platform::text_recognition
