/*
 * Gathers page records in a JSON array and wraps them in the result object only when the text is
 * asked for.
 */
#include "ocr/result_document.h"

namespace ocr {

void ResultDocument::recordPage(std::int64_t page, std::string text) {
  platform::json::Value record = platform::json::Value::object();
  record["page"] = page;
  record["text"] = std::move(text);
  pages_.push_back(std::move(record));
}

std::expected<std::string, std::string> ResultDocument::serialized() const {
  platform::json::Value document = platform::json::Value::object();
  document["engine"] = "vision";
  // Copies the array, since this method is const, so further pages can still be recorded
  // afterwards.
  document["pages"] = pages_;
  return platform::json::write(document, platform::json::KeyOrder::unordered);
}

platform::Ending resultEnding(const ResultDocument& document) {
  auto text = document.serialized();
  if (!text) return platform::failure("could not write the result: " + text.error(), 1);
  return {.output = std::move(*text)};
}

}  // namespace ocr
