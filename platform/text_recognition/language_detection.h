#pragma once
// The language of a page that may choose among its candidates: which script
// it is written in and, for Latin script, which language its words are in.

#include <expected>
#include <string>
#include <vector>

#include "platform/text_recognition/language_data.h"
#include "platform/text_recognition/page_reader.h"
#include "platform/text_recognition/reading.h"

namespace platform::text_recognition {

// The page read in the language of `candidates` (most preferred first) that
// the page shows itself to be in.
std::expected<Pass, std::string> recognizeDetecting(
    PageReader& reader, const std::vector<const LanguageData*>& candidates, bool dictionaries);

}  // namespace platform::text_recognition
