/*
 * Runs the recogniser over a bitmap once or twice and returns the text in reading order. Without
 * languages in the options, recognize reads with the automatic order, lets eastAsian judge the
 * text, and reads again if it suggests a language. Both passes go through read, and an error from
 * either is returned.
 */
#include "ocr/recognition.h"

#include "ocr/language_choice.h"
#include "ocr/reading_order.h"
#include "platform/text.h"
#include "platform/text_recognition/text_recognition.h"

namespace ocr {

std::expected<std::string, std::string> read(const platform::image::Bitmap& bitmap, int orientation,
                                             const std::vector<std::string>& languages,
                                             LanguageDetection detection) {
  namespace recognizer = platform::text_recognition;
  recognizer::Request request{
      .level = recognizer::RecognitionLevel::accurate,
      .usesLanguageCorrection = true,
      .recognitionLanguages = languages,
      .automaticallyDetectsLanguage = detection == LanguageDetection::automatic};
  auto observations = recognizer::perform(bitmap, orientation, request);
  if (!observations) return std::unexpected(observations.error());
  std::vector<RecognizedItem> items;
  items.reserve(observations->size());
  for (auto& observation : *observations) {
    // An observation without a candidate is left out with its box, so it cannot affect the line
    // grouping or the median height.
    if (!observation.topCandidate) continue;
    items.push_back({.box = observation.boundingBox, .text = std::move(*observation.topCandidate)});
  }
  return arrange(items);
}

std::expected<std::string, std::string> recognize(const platform::image::Bitmap& bitmap,
                                                  int orientation, const Options& options) {
  // Languages given in the options mean a single pass without detection, and options.prefer is not
  // consulted.
  if (options.languages)
    return read(bitmap, orientation, *options.languages, LanguageDetection::off);
  std::vector<std::string> order = languageOrder(options.prefer);
  auto first = read(bitmap, orientation, order, LanguageDetection::automatic);
  if (!first) return first;
  auto suggestion = eastAsian(*first, order);
  if (!suggestion) return first;
  auto second = read(bitmap, orientation, {*suggestion, "en-US"}, LanguageDetection::off);
  if (!second) return second;
  // The lengths are counted in characters because a Han character takes at least three bytes in
  // UTF-8, and bytes would favour the East Asian pass.
  if (!secondPassWins(platform::text::characterCount(*first),
                      platform::text::characterCount(*second)))
    return first;
  return second;
}

}  // namespace ocr
