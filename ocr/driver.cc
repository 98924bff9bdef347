#include "ocr/driver.h"

#include <filesystem>
#include <string>

#include "ocr/messages.h"
#include "ocr/recognition.h"
#include "ocr/render.h"
#include "ocr/result_document.h"
#include "platform/files.h"
#include "platform/image/image.h"
#include "platform/pdf/pdf.h"

namespace ocr {

using platform::failure;
namespace {

struct Input {
  std::filesystem::path url;
  std::string name;  // the last path component, for messages
};

// The last component of `path`, as the user sees it: trailing slashes do not
// count, and the root stays "/".
std::string displayName(const std::string& path) {
  std::string last = path;
  while (last.size() > 1 && last.back() == '/') last.pop_back();
  std::string name = std::filesystem::path(last).filename().string();
  return name.empty() ? last : name;
}

platform::Ending runImage(const Input& input, const Options& options, ResultDocument& result) {
  auto image = platform::image::decodeFirstImage(input.url);
  if (!image) return failure("cannot open " + input.name + " as an image", 2);
  platform::text_recognition::Recognizer recognizer;
  auto text = recognize(recognizer, image->bitmap, image->orientation, options);
  if (!text) return failure(input.name + ": " + text.error(), 1);
  result.recordPage(1, std::move(*text));
  return resultEnding(result);
}

// The text of page `n`: empty when the page is missing, cannot be rendered or
// fails to be recognised (which is noted). Everything made for the page is
// gone when this returns.
std::string pageText(const platform::pdf::Document& document, std::int64_t n,
                     platform::text_recognition::Recognizer& recognizer, const Options& options) {
  auto page = document.page(n);
  if (!page) return "";
  auto bitmap = render(*page);
  if (!bitmap) return "";
  auto text = recognize(recognizer, *bitmap, platform::image::uprightOrientation, options);
  if (!text) {
    note("page " + std::to_string(n) + ": " + text.error());
    return "";
  }
  return std::move(*text);
}

platform::Ending runPdf(const Input& input, const Options& options, ResultDocument& result) {
  auto document = platform::pdf::Document::open(input.url);
  if (!document) return failure("cannot open " + input.name + " as a PDF", 2);
  if (document->isEncrypted() && !document->isUnlocked() && !document->unlockWithPassword(""))
    return failure(input.name + " is locked by a password", 3);
  const std::int64_t count = document->pageCount();
  // One recogniser for the document: its engines serve every page.
  platform::text_recognition::Recognizer recognizer;
  auto visit = [&](std::int64_t n) {
    result.recordPage(n, pageText(*document, n, recognizer, options));
    note("page " + std::to_string(n) + "/" + std::to_string(count));
  };
  // Only the selected pages are visited, in ascending order, so that the work
  // follows the selection and not the page count that the file claims.
  if (options.pages) {
    for (std::int64_t n : *options.pages) {
      if (n > count) break;
      if (n >= 1) visit(n);
    }
  } else {
    for (std::int64_t n = 1; n <= count; ++n) visit(n);
  }
  return resultEnding(result);
}

}  // namespace

platform::Ending recognizeInput(const Options& options) {
  std::error_code ignored;
  Input input;
  input.url = std::filesystem::absolute(options.path, ignored);
  if (input.url.empty()) input.url = options.path;
  input.name = displayName(options.path);

  ResultDocument result;
  if (platform::files::hasExtension(input.name, "pdf")) return runPdf(input, options, result);
  return runImage(input, options, result);
}

}  // namespace ocr
