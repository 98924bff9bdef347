#include "platform/text_recognition/reading.h"

#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>

#include "platform/text.h"

namespace platform::text_recognition {
namespace {

// A reading whose mean word confidence stays below this is poor: the page
// may be turned, or its light uneven so that the threshold lost strokes.
// Clean upright pages read at 85 and more in every script.
constexpr int poorConfidence = 60;

// Where the threshold turned more than this share of the page black, it took
// shadows for ink (a photo with vignetting, a scan with a dark edge): text
// pages are 2 to 10 percent ink, and the few words read in the light part
// may still be read confidently.
constexpr double shadowedShare = 0.2;

// Below this share of ink a page without any text line is blank, not poor:
// neither a turn nor another threshold finds text where the page shows no
// ink. Above it, the ink may be text that Tesseract found no line in, as it
// finds none in a page of text running upwards.
constexpr double blankShare = 0.002;

}  // namespace

std::string withoutBlanksBetweenWideCharacters(const std::string& text) {
  std::u32string points = platform::text::codePoints(text);
  if (std::none_of(points.begin(), points.end(), platform::text::isSetWithoutBlanks)) return text;
  std::u32string kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U' ' && !kept.empty() && platform::text::isSetWithoutBlanks(kept.back())) {
      std::size_t next = i;
      while (next < points.size() && points[next] == U' ') ++next;
      if (next < points.size() && platform::text::isSetWithoutBlanks(points[next])) {
        i = next - 1;
        continue;
      }
    }
    kept.push_back(points[i]);
  }
  return platform::text::fromCodePoints(kept);
}

std::string dataNamesOf(const std::vector<const LanguageData*>& languages) {
  std::string dataNames;
  for (const auto* language : languages) {
    if (!dataNames.empty()) dataNames += '+';
    dataNames += language->dataName;
  }
  return dataNames;
}

bool isEastAsian(Script script) {
  return script == Script::han || script == Script::japanese || script == Script::hangul;
}

double score(const Pass& pass) {
  std::size_t characters = 0;
  for (const auto& line : pass.lines) {
    if (line.topCandidate) characters += platform::text::characterCount(*line.topCandidate);
  }
  return static_cast<double>(pass.confidence) * static_cast<double>(characters);
}

bool poor(const Pass& pass) {
  if (pass.blackShare > shadowedShare) return true;
  if (pass.lines.empty()) return pass.blackShare > blankShare;
  return pass.confidence < poorConfidence;
}

bool sideways(const Pass& pass) { return pass.tallLines > pass.wideLines; }

// One recognition of the whole of `pix`.
std::expected<Pass, std::string> recognizeOnce(EnginePool& engines, Pix* pix,
                                               const std::vector<const LanguageData*>& languages,
                                               bool dictionaries, Thresholding thresholding,
                                               Segmentation segmentation) {
  auto engine = engines.engine(dataNamesOf(languages), dictionaries, tesseract::OEM_LSTM_ONLY);
  if (!engine) return std::unexpected(engine.error());
  Engine& api = **engine;
  // A block is read as one; a page with Tesseract's automatic layout, which
  // takes parts of Korean and Chinese paragraphs for images and loses their
  // text, so for those scripts it keeps to line finding within columns.
  api.SetPageSegMode(segmentation == Segmentation::block      ? tesseract::PSM_SINGLE_BLOCK
                     : isEastAsian(languages.front()->script) ? tesseract::PSM_SINGLE_COLUMN
                                                              : tesseract::PSM_AUTO);
  api.SetVariable("thresholding_method", std::to_string(static_cast<int>(thresholding)).c_str());
  api.SetImage(pix);
  api.SetSourceResolution(pixGetXRes(pix));
  const double width = pixGetWidth(pix);
  const double height = pixGetHeight(pix);

  Pass pass;
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return std::unexpected("the text recognition failed");
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
    do {
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (!text) continue;
      std::string best(text.get());
      while (!best.empty() && (best.back() == '\n' || best.back() == ' ')) best.pop_back();
      best.erase(0, best.find_first_not_of(' '));
      // Tesseract also returns lines in which it found no character (a rule,
      // a smudge): they hold no text, and are no observations.
      if (best.empty()) continue;
      Observation line;
      line.boundingBox = normalized({.x = double(left),
                                     .y = double(top),
                                     .width = double(right - left),
                                     .height = double(bottom - top)},
                                    width, height);
      line.topCandidate = withoutBlanksBetweenWideCharacters(best);
      if (platform::text::characterCount(best) >= 3)
        ++(right - left < bottom - top ? pass.tallLines : pass.wideLines);
      pass.lines.push_back(std::move(line));
      pass.lineConfidences.push_back(static_cast<int>(it->Confidence(tesseract::RIL_TEXTLINE)));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  it.reset();
  pass.confidence = pass.lines.empty() ? 0 : api.MeanTextConf();
  if (PixPtr thresholded{api.GetThresholdedImage()}) {
    l_int32 black = 0;
    pixCountPixels(thresholded.get(), &black, nullptr);
    double all =
        static_cast<double>(pixGetWidth(thresholded.get())) * pixGetHeight(thresholded.get());
    pass.blackShare = all > 0 ? black / all : 0;
  }
  api.Clear();
  return pass;
}

}  // namespace platform::text_recognition
