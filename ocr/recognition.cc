/*
 * Runs one or two recognition passes over a page bitmap and returns the arranged text or the first
 * error met. Control goes from recognize through recognizePage to read, which makes one pass and
 * hands its boxes to arrange. The passes share the caller's recognizer, whose page state is
 * cleared before and after each page.
 */
#include "ocr/recognition.h"

#include "ocr/language_choice.h"
#include "ocr/reading_order.h"
#include "platform/text.h"
#include "platform/text_recognition/text_recognition.h"

namespace ocr {

std::expected<std::string, std::string> read(platform::text_recognition::Recognizer& recognizer,
                                             const platform::image::Bitmap& bitmap, int orientation,
                                             const std::vector<std::string>& languages,
                                             LanguageDetection detection) {
  namespace platform_recognition = platform::text_recognition;
  platform_recognition::Request request{
      .level = platform_recognition::RecognitionLevel::accurate,
      .usesLanguageCorrection = true,
      .recognitionLanguages = languages,
      .automaticallyDetectsLanguage = detection == LanguageDetection::automatic};
  auto observations = recognizer.perform(bitmap, orientation, request);
  if (!observations) return std::unexpected(observations.error());
  std::vector<RecognizedItem> items;
  items.reserve(observations->size());
  for (auto& observation : *observations) {
    // An observation without a candidate must not become an empty item: arrange would still join
    // it with a blank, leaving two blanks between its neighbours.
    if (!observation.topCandidate) continue;
    items.push_back({.box = observation.boundingBox, .text = std::move(*observation.topCandidate)});
  }
  return arrange(items);
}

namespace {

std::expected<std::string, std::string> recognizePage(
    platform::text_recognition::Recognizer& recognizer, const platform::image::Bitmap& bitmap,
    int orientation, const Options& options) {
  if (options.languages)
    return read(recognizer, bitmap, orientation, *options.languages, LanguageDetection::off);
  std::vector<std::string> order = languageOrder(options.prefer);
  auto first = read(recognizer, bitmap, orientation, order, LanguageDetection::automatic);
  if (!first) return first;
  auto suggestion = eastAsian(*first, order);
  if (!suggestion) return first;
  // This pass drops the automatic order and runs with just two languages, the suggested one first,
  // and detection off.
  auto second =
      read(recognizer, bitmap, orientation, {*suggestion, "en-US"}, LanguageDetection::off);
  if (!second) return second;
  // Character counts rather than size(), because in UTF-8 a Hangul syllable takes three bytes and
  // a Latin letter one.
  if (!secondPassWins(platform::text::characterCount(*first),
                      platform::text::characterCount(*second)))
    return first;
  return second;
}

}  // namespace

std::expected<std::string, std::string> recognize(platform::text_recognition::Recognizer& recognizer,
                                                  const platform::image::Bitmap& bitmap,
                                                  int orientation, const Options& options) {
  // The passes over this page share what the recogniser learns of it, and
  // the next page starts afresh.
  recognizer.forgetPage();
  // The result is held, error or text, so that each return path of recognizePage still reaches the
  // second forgetPage.
  auto text = recognizePage(recognizer, bitmap, orientation, options);
  recognizer.forgetPage();
  return text;
}

}  // namespace ocr
