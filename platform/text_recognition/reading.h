#pragma once
// One recognition of a whole image with some language data, and what its
// result shows of its own quality.

#include <expected>
#include <string>
#include <vector>

#include "platform/text_recognition/engine_pool.h"
#include "platform/text_recognition/language_data.h"
#include "platform/text_recognition/page_preparation.h"
#include "platform/text_recognition/text_recognition.h"

namespace platform::text_recognition {

// The lines of one reading of a page, with what they show of its quality.
struct Pass {
  std::vector<Observation> lines;
  std::vector<int> lineConfidences;  // beside lines: Tesseract's, 0 to 100
  int confidence = 0;                // Tesseract's mean word confidence, 0 to 100
  double blackShare = 0;             // of the thresholded page's pixels
  // Lines of three characters and more, by shape: Tesseract reads text that
  // runs down the page as tall lines, with the right words, but the lines
  // of such a page come out as strips across its lines.
  int tallLines = 0;
  int wideLines = 0;
};

// Tesseract's thresholding methods, by its own numbering.
enum class Thresholding { otsu = 0, sauvola = 2 };

// How Tesseract finds the lines: on a whole page, or in one block, as the
// few lines of a title or a sign stand, whose large type its page layout
// takes for a picture.
enum class Segmentation { page, block };

// "jpn+chi_sim+eng": the data names of `languages` as one engine loads them.
std::string dataNamesOf(const std::vector<const LanguageData*>& languages);

bool isEastAsian(Script script);

// One recognition of the whole of `pix`.
std::expected<Pass, std::string> recognizeOnce(EnginePool& engines, Pix* pix,
                                               const std::vector<const LanguageData*>& languages,
                                               bool dictionaries, Thresholding thresholding,
                                               Segmentation segmentation = Segmentation::page);

// How much a reading holds that the recogniser trusts: its confidence times
// its characters, so that a few confident words do not beat a whole page.
double score(const Pass& pass);

// A reading that may gain from another turn or threshold: unsure, or with
// ink where it found no line, or shadows taken for ink.
bool poor(const Pass& pass);

// A reading whose lines run down the page: the text is turned, however well
// its words read.
bool sideways(const Pass& pass);

// Tesseract separates Chinese and Japanese characters by blanks where the
// writing has none; blanks between two such characters go.
std::string withoutBlanksBetweenWideCharacters(const std::string& text);

}  // namespace platform::text_recognition
