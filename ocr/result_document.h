#pragma once
// The page records and the result document on standard output.

#include <cstdint>
#include <expected>
#include <string>

#include "platform/json.h"

namespace ocr {

// The page records in the order they were recorded.
class ResultDocument {
 public:
  void recordPage(std::int64_t page, std::string text);

  // The compact JSON text of {"engine":"vision","pages":[...]}, or the
  // writer's description of why it cannot be written.
  std::expected<std::string, std::string> serialized() const;

 private:
  platform::json::Value pages_ = platform::json::Value::array();
};

// Writes the document and a line feed to standard output in two writes and
// exits with 0; when it cannot be serialised, fails with exit code 1 and
// writes nothing to standard output.
[[noreturn]] void writeResult(const ResultDocument& document);

}  // namespace ocr
