#pragma once
// The page records and the result document on standard output.

#include <cstdint>
#include <expected>
#include <string>

#include "platform/ending.h"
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

// The tool's ending with `document`: the document on standard output and exit
// code 0; or, when it cannot be serialised, the line "could not write the
// result: ..." with exit code 1 and nothing on standard output.
platform::Ending resultEnding(const ResultDocument& document);

}  // namespace ocr
