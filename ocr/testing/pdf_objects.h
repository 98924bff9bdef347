#pragma once
// PDF files written object by object, for tests that need a page exactly as
// some program writes it, or a fault exactly where it is meant to sit.

#include <string>
#include <vector>

namespace ocr_samples {

// A stream object: `dictionary`'s entries with the length of `content`.
std::string stream(const std::string& dictionary, const std::string& content);

// A PDF of `objects`, numbered from 1, with a correct cross-reference table
// and object 1 as its root.
std::string pdf(const std::vector<std::string>& objects);

}  // namespace ocr_samples
