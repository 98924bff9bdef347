#include "platform/text_recognition/text_recognition.h"

#include <algorithm>
#include <filesystem>

#include "platform/text_recognition/engine_pool.h"
#include "platform/text_recognition/language_data.h"
#include "platform/text_recognition/language_detection.h"
#include "platform/text_recognition/page_preparation.h"
#include "platform/text_recognition/page_reader.h"

namespace platform::text_recognition {

namespace {

// What a page was made from, as far as a pass can tell it from another page
// when the caller did not say that a new one starts.
struct Source {
  int width = 0;
  int height = 0;
  int orientation = 1;
  bool operator==(const Source&) const = default;
};

}  // namespace

struct Recognizer::State {
  EnginePool engines;
  Plausibility plausibility;
  // The page read last; none once forgotten.
  std::optional<Page> page;
  Source source;
};

Recognizer::Recognizer() : state_(std::make_unique<State>()) {}
Recognizer::~Recognizer() = default;

void Recognizer::forgetPage() { state_->page.reset(); }

std::expected<std::vector<std::string>, std::string> supportedLanguages() {
  std::error_code error;
  if (!std::filesystem::is_directory(dataFolder(), error))
    return std::unexpected("the recognition data folder " + dataFolder() + " cannot be read");
  std::vector<std::string> codes;
  for (const auto& row : allLanguageData()) {
    if (installed(row.dataName)) codes.emplace_back(row.code);
  }
  return codes;
}

std::expected<std::vector<Observation>, std::string> Recognizer::perform(
    const image::Bitmap& bitmap, int orientation, const Request& request) {
  std::vector<const LanguageData*> languages;
  for (const auto& code : request.recognitionLanguages) {
    const LanguageData* data = languageData(code);
    if (!data || !installed(data->dataName))
      return std::unexpected("the recognition language " + code + " is not supported");
    if (std::find(languages.begin(), languages.end(), data) == languages.end())
      languages.push_back(data);
  }
  if (languages.empty()) {
    for (const auto& row : allLanguageData()) {
      if (installed(row.dataName) && (request.automaticallyDetectsLanguage || row.code == "en-US"))
        languages.push_back(&row);
    }
  }
  if (languages.empty()) return std::unexpected("no recognition language is installed");
  // The Chinese, Japanese and Korean data read the Latin letters and digits
  // that such pages hold by themselves. English data after them made the
  // same mixed pages read no better (measured on Japanese text with English
  // product names), cost a third more time, and read Chinese pages worse
  // (error rate 0.078 against 0.021 for jpn+chi_sim).
  if (isEastAsian(languages.front()->script)) {
    const LanguageData* english = languageData("en-US");
    if (languages.size() > 1) std::erase(languages, english);
  }
  if (!bitmap.complete()) return std::unexpected("the image is empty");

  // A page of one colour holds no text, and costs nothing to read.
  const image::Tones tones = image::tonesOf(bitmap);
  if (tones == image::Tones::oneColour) return std::vector<Observation>{};
  std::optional<Page>& page = state_->page;
  const Source source{.width = bitmap.width, .height = bitmap.height, .orientation = orientation};
  if (!page || state_->source != source) {
    page.reset();
    PixPtr upright = uprightPix(bitmap, orientation, tones);
    if (!upright) return std::unexpected("the image cannot be prepared for recognition");
    page = Page{.pix = std::move(upright)};
    state_->source = source;
  }
  PageReader reader(state_->engines, state_->plausibility, *page);
  auto pass = request.automaticallyDetectsLanguage
                  ? recognizeDetecting(reader, languages, request.usesLanguageCorrection)
                  : reader.read(languages, request.usesLanguageCorrection);
  if (!pass) return std::unexpected(pass.error());
  return std::move(pass->lines);
}

}  // namespace platform::text_recognition
