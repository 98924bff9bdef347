#include "platform/text_recognition/language_detection.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/text.h"
#include "platform/text_recognition/orientation.h"

namespace platform::text_recognition {
namespace {

// The band of the page read to tell whether it is in Latin script and in
// which of its languages: a sixteenth of the page's height holds three lines
// of body text, enough for a dozen common short words, and costs a small
// part of reading the page.
constexpr int probeBandFraction = 16;

// A reading of the band at least this confident, in which common words of
// the page's Latin candidates make up at least the share below, shows a
// Latin page. Latin-script data also reads Chinese, Japanese and Korean
// glyphs with confidence, as strings of capitals that hold no such words; a
// page that shows no common words (a title, a sign, a single line) is left
// to script detection, which costs little on so little text.
constexpr int latinConfidence = 70;
constexpr int minCommonWords = 3;
constexpr int commonWordShareInverse = 8;

struct Probe {
  std::string text;
  int confidence = 0;
  std::optional<Pass> whole;  // the reading of a page small enough to be read whole
};

// The inkiest band of the page, read in `language` with the page's own layout.
std::expected<Probe, std::string> probe(PageReader& reader, const LanguageData* language,
                                        bool dictionaries) {
  Pix* pix = reader.pix();
  Band band = inkiestBand(pix, probeBandFraction);
  if (band.height == pixGetHeight(pix)) {
    auto pass = recognizeOnce(reader.engines(), pix, {language}, dictionaries, Thresholding::otsu);
    if (!pass) return std::unexpected(pass.error());
    Probe found{.confidence = pass->confidence};
    for (const auto& line : pass->lines) found.text += *line.topCandidate + "\n";
    found.whole = std::move(*pass);
    return found;
  }
  auto engine = reader.engines().engine(std::string(language->dataName), dictionaries, tesseract::OEM_LSTM_ONLY);
  if (!engine) return std::unexpected(engine.error());
  Engine& api = **engine;
  BOX* area = boxCreate(0, band.top, pixGetWidth(pix), band.height);
  PixPtr strip(area ? pixClipRectangle(pix, area, nullptr) : nullptr);
  boxDestroy(&area);
  if (!strip) return Probe{};
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetVariable("thresholding_method", "0");
  api.SetImage(strip.get());
  api.SetSourceResolution(pixGetXRes(pix));
  Probe found;
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  if (text) found.text = text.get();
  found.confidence = api.MeanTextConf();
  api.Clear();
  return found;
}

// The share of the letters of a reading that must be Chinese, Japanese or
// Korean for the reading to show a page in one of those scripts.
constexpr double eastAsianShare = 0.5;

bool readsEastAsian(const Pass& pass) {
  std::size_t eastAsian = 0, letters = 0;
  for (const auto& line : pass.lines) {
    for (char32_t c : platform::text::codePoints(*line.topCandidate)) {
      if (platform::text::eastAsianScript(c) != platform::text::EastAsianScript::none) {
        ++eastAsian;
        ++letters;
      } else if (platform::text::isAlphabetic(c)) {
        ++letters;
      }
    }
  }
  return letters > 0 && static_cast<double>(eastAsian) >= eastAsianShare * letters;
}

// A page of too few characters for detection, and whose Latin reading shows
// no Latin words, is read by script on its ink's rectangle turned by each
// quarter turn (see bestTurn): Korean data reads Chinese
// and Japanese text as unsure Hangul, and Chinese and Japanese data read
// Korean text as unsure Han, while both read Latin text in Latin letters.
// The more confident of the two East Asian readings wins when it comes out
// in its own script; else the page is Latin.
std::expected<Pass, std::string> readFewCharacters(
    PageReader& reader, const std::vector<const LanguageData*>& candidates, bool dictionaries,
    const Probe& probed) {
  const LanguageData* han = nullptr;
  const LanguageData* korean = nullptr;
  const LanguageData* latin = nullptr;
  for (const auto* c : candidates) {
    if (!han && (c->script == Script::han || c->script == Script::japanese)) han = c;
    if (!korean && c->script == Script::hangul) korean = c;
    if (!latin && c->script == Script::latin) latin = c;
  }
  auto ink = measureInk(reader.pix());
  auto crop = ink ? inkCrop(reader.pix(), *ink) : std::nullopt;
  if (!crop) return reader.read({candidates.front()}, dictionaries);
  auto trialOf = [&](const LanguageData* language,
                     int firstTurn) -> std::expected<std::optional<Trial>, std::string> {
    if (!language) return std::nullopt;
    return bestTurn(reader.engines(), reader.pix(), *crop, {language}, dictionaries, firstTurn);
  };
  auto sure = [](const std::optional<Trial>& trial) {
    return trial && trial->pass.confidence >= sureConfidence;
  };
  auto hanTrial = trialOf(han, 0);
  if (!hanTrial) return std::unexpected(hanTrial.error());
  // Chinese and Japanese data read Korean text unsure.
  std::expected<std::optional<Trial>, std::string> koreanTrial;
  if (!sure(*hanTrial)) koreanTrial = trialOf(korean, 0);
  if (!koreanTrial) return std::unexpected(koreanTrial.error());

  const LanguageData* chosen = nullptr;
  std::optional<Trial> trial;
  if (*koreanTrial && readsEastAsian((*koreanTrial)->pass) &&
      (!*hanTrial || (*koreanTrial)->pass.confidence > (*hanTrial)->pass.confidence)) {
    chosen = korean;
    trial = std::move(*koreanTrial);
  } else if (*hanTrial && readsEastAsian((*hanTrial)->pass)) {
    chosen = han;
    trial = std::move(*hanTrial);
  } else if (latin) {
    // Latin text, turned as the East Asian data read it best; a small
    // picture that the band read whole and surely needs no other reading.
    chosen = latin;
    const int turn = *hanTrial ? (*hanTrial)->quarterTurns : 0;
    if (turn == 0 && probed.whole && probed.whole->confidence >= sureConfidence &&
        !sideways(*probed.whole)) {
      trial = Trial{.pass = *probed.whole};
    } else {
      auto latinTrial = trialOf(latin, turn);
      if (!latinTrial) return std::unexpected(latinTrial.error());
      trial = std::move(*latinTrial);
    }
  }
  if (!trial) return reader.read({candidates.front()}, dictionaries);
  reader.turnBy(trial->quarterTurns);
  // The trial is the page's reading, and its latest, for the second pass.
  reader.keep({chosen}, dictionaries, trial->pass);
  return std::move(trial->pass);
}

// Lets the page choose among `candidates`. A page that a few lines show to be
// Latin, read in the most preferred Latin-script language, goes to the Latin
// language whose common words those lines use; only that one reads the page.
// Otherwise detection names the page's script (the first candidate's script
// when it names none of theirs). Han-only text is ambiguous, so a Han page
// goes to the first Chinese or Japanese candidate; a page in another script
// to the first of that script, with English beside it for the Latin words
// such pages hold unless the script's own data reads them (Chinese, Japanese
// and Korean do).
std::expected<Pass, std::string> detecting(
    PageReader& reader, const std::vector<const LanguageData*>& candidates, bool dictionaries) {
  if (candidates.size() == 1) return reader.read(candidates, dictionaries);
  auto ofScript = [&](Script s) {
    std::vector<const LanguageData*> found;
    for (const auto* c : candidates) {
      if (c->script == s) found.push_back(c);
    }
    return found;
  };
  const std::vector<const LanguageData*> latin = ofScript(Script::latin);
  std::vector<std::string_view> latinCodes;
  for (const auto* c : latin) latinCodes.push_back(c->code);
  auto readLatin = [&](const Probe& lines) -> std::expected<Pass, std::string> {
    const LanguageData* language = languageData(likeliestLatinLanguage(lines.text, latinCodes));
    if (lines.whole && language == latin.front()) {
      reader.keep({language}, dictionaries, *lines.whole);
      return *lines.whole;
    }
    return reader.read({language}, dictionaries);
  };

  auto plainlyLatin = [&](const Probe& lines) {
    if (lines.confidence < latinConfidence) return false;
    WordCount count = countWords(lines.text, latinCodes);
    return count.common >= minCommonWords && count.common * commonWordShareInverse >= count.words;
  };

  bool turnedBefore = reader.page().look && reader.page().look->quarterTurns;
  Probe probed;
  if (candidates.front()->script == Script::latin && !reader.page().look) {
    auto lines = probe(reader, latin.front(), dictionaries);
    if (!lines) return std::unexpected(lines.error());
    if (plainlyLatin(*lines)) return readLatin(*lines);
    probed = std::move(*lines);
  }
  const PageLook& seen = reader.look(true);
  if (seen.fewCharacters) return readFewCharacters(reader, candidates, dictionaries, probed);
  Script script = seen.script.value_or(candidates.front()->script);
  const LanguageData* chosen = nullptr;
  if (script == Script::han) {
    for (const auto* c : candidates) {
      if (c->script == Script::han || c->script == Script::japanese) {
        chosen = c;
        break;
      }
    }
  } else if (!ofScript(script).empty()) {
    chosen = ofScript(script).front();
  }
  if (!chosen) chosen = candidates.front();

  if (chosen->script == Script::latin) {
    if (!seen.quarterTurns || turnedBefore) return readLatin(probed);
    auto lines = probe(reader, latin.front(), dictionaries);
    if (!lines) return std::unexpected(lines.error());
    return readLatin(*lines);
  }
  std::vector<const LanguageData*> languages{chosen};
  const LanguageData* english = languageData("en-US");
  if (!isEastAsian(chosen->script) &&
      std::find(candidates.begin(), candidates.end(), english) != candidates.end())
    languages.push_back(english);
  auto pass = reader.read(languages, dictionaries);
  // Detection counts each Han character most of the way towards Korean, so
  // that a few Chinese characters taken for Hangul make a Chinese page
  // Korean. Korean data reads a Korean page confidently, and Chinese or
  // Japanese text as unsure Hangul: then the page's Han reading is tried,
  // and the more trusted of the two kept.
  const LanguageData* han = nullptr;
  for (const auto* c : candidates) {
    if (c->script == Script::han || c->script == Script::japanese) {
      han = c;
      break;
    }
  }
  if (!pass || chosen->script != Script::hangul || !han || pass->confidence >= latinConfidence)
    return pass;
  auto hanPass = reader.read({han}, dictionaries);
  if (hanPass && score(*hanPass) > score(*pass)) return hanPass;
  // The Korean reading is the page's latest again, for the second pass.
  reader.keep(languages, dictionaries, *pass);
  return pass;
}

}  // namespace

std::expected<Pass, std::string> recognizeDetecting(
    PageReader& reader, const std::vector<const LanguageData*>& candidates, bool dictionaries) {
  return detecting(reader, candidates, dictionaries);
}

}  // namespace platform::text_recognition
