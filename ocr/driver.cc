#include "ocr/driver.h"

#include <filesystem>
#include <string>

#include "ocr/messages.h"
#include "ocr/recognition.h"
#include "ocr/render.h"
#include "ocr/result_document.h"
#include "platform/image/image.h"
#include "platform/pdf/pdf.h"
#include "platform/text.h"

namespace ocr {
namespace {

struct Input {
  std::filesystem::path url;
  std::string name;  // the last path component, for messages
};

[[noreturn]] void runImage(const Input& input, const Options& options, ResultDocument& result) {
  auto image = platform::image::decodeFirstImage(input.url);
  if (!image) fail("cannot open " + input.name + " as an image", 2);
  auto text = recognize(image->bitmap, image->orientation, options);
  if (!text) fail(input.name + ": " + text.error(), 1);
  result.recordPage(1, std::move(*text));
  writeResult(result);
}

// The text of page `n`: empty when the page is missing, cannot be rendered or
// fails to be recognised (which is noted). Everything made for the page is
// gone when this returns.
std::string pageText(const platform::pdf::Document& document, std::int64_t n,
                     const Options& options) {
  auto page = document.page(n);
  if (!page) return "";
  auto bitmap = render(*page);
  if (!bitmap) return "";
  auto text = recognize(*bitmap, 1, options);
  if (!text) {
    note("page " + std::to_string(n) + ": " + text.error());
    return "";
  }
  return std::move(*text);
}

[[noreturn]] void runPdf(const Input& input, const Options& options, ResultDocument& result) {
  auto document = platform::pdf::Document::open(input.url);
  if (!document) fail("cannot open " + input.name + " as a PDF", 2);
  if (document->isEncrypted() && !document->isUnlocked() && !document->unlockWithPassword(""))
    fail(input.name + " is locked by a password", 3);
  const std::int64_t count = document->pageCount();
  for (std::int64_t n = 1; n <= count; ++n) {
    if (options.pages && !options.pages->contains(n)) continue;
    result.recordPage(n, pageText(*document, n, options));
    note("page " + std::to_string(n) + "/" + std::to_string(count));
  }
  writeResult(result);
}

}  // namespace

void run(const Options& options) {
  std::error_code ignored;
  Input input;
  input.url = std::filesystem::absolute(options.path, ignored);
  if (input.url.empty()) input.url = options.path;
  std::string last = options.path;
  while (last.size() > 1 && last.back() == '/') last.pop_back();
  input.name = std::filesystem::path(last).filename().string();

  ResultDocument result;
  std::string extension = std::filesystem::path(input.name).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (platform::text::lowercased(extension) == "pdf") runPdf(input, options, result);
  runImage(input, options, result);
}

}  // namespace ocr
