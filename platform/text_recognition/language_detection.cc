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
// of body text, enough for a dozen words, and costs a small part of reading
// the page.
constexpr int probeBandFraction = 16;

// The lines of a reading, each ended by a line feed.
std::string textOf(const Pass& pass) {
  std::string text;
  for (const auto& line : pass.lines) text += *line.topCandidate + "\n";
  return text;
}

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
    Probe found{.text = textOf(*pass), .confidence = pass->confidence};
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

std::vector<const LanguageData*> ofScript(const std::vector<const LanguageData*>& candidates,
                                          Script script) {
  std::vector<const LanguageData*> found;
  for (const auto* c : candidates) {
    if (c->script == script) found.push_back(c);
  }
  return found;
}

// The first candidate that reads Han characters: Chinese or Japanese.
const LanguageData* firstHan(const std::vector<const LanguageData*>& candidates) {
  for (const auto* c : candidates) {
    if (c->script == Script::han || c->script == Script::japanese) return c;
  }
  return nullptr;
}

const LanguageData* firstOf(const std::vector<const LanguageData*>& candidates, Script script) {
  auto found = std::find_if(candidates.begin(), candidates.end(),
                            [&](const LanguageData* c) { return c->script == script; });
  return found == candidates.end() ? nullptr : *found;
}

// A Latin-script language for a text and how its words weigh in it.
struct LatinChoice {
  const LanguageData* language = nullptr;
  Judgement judgement;
};

// Of the Latin `candidates` (the most preferred first), the language of
// `text`: the one whose common short words it uses, when they show one, or
// else the one whose common words it uses most; then, unless `onlyFirst`,
// the one whose dictionary knows most of its letters, each dictionary loaded
// only when those before it did not know the text. Read with another Latin language's data, a text loses its accents
// but keeps most of its words.
LatinChoice chooseLatin(Plausibility& plausibility, std::string_view text, int confidence,
                        const std::vector<const LanguageData*>& candidates, bool onlyFirst) {
  std::vector<std::string_view> codes;
  for (const auto* c : candidates) codes.push_back(c->code);
  LatinChoice best{.language = languageData(likeliestLatinLanguage(text, codes))};
  best.judgement = plausibility.judge(text, confidence, *best.language);
  if (!best.judgement.known || best.judgement.plausibleText()) return best;
  // A few lines show too few common words to choose a language by them;
  // the language whose common words they use most is the next to ask.
  const LanguageData* mostCommon = nullptr;
  int mostHits = 1;
  for (const auto* c : candidates) {
    const int hits = countWords(text, {c->code}).common;
    if (hits > mostHits) {
      mostCommon = c;
      mostHits = hits;
    }
  }
  if (mostCommon && mostCommon != best.language) {
    Judgement judged = plausibility.judge(text, confidence, *mostCommon);
    if (judged.known && judged.plausible > best.judgement.plausible) best = {mostCommon, judged};
  }
  if (onlyFirst) return best;
  // A text of many words shows its language by its common words; the
  // dictionaries are for titles, signs and cards.
  constexpr double manyLetters = 150;
  if (best.judgement.letters >= manyLetters) return best;
  // Latin letters read by any Latin language's data come out confident;
  // an unsure reading is of shapes that are no Latin letters, and other
  // dictionaries, each costing its load, would not know its words either.
  constexpr int latinLetters = 60;
  if (confidence < latinLetters) return best;
  // Words known in the common words' language, or in the preferred one,
  // are enough: another dictionary knowing them too changes nothing.
  constexpr double wellKnown = 0.75;
  if (best.judgement.plausible >= wellKnown * best.judgement.letters) return best;
  for (const auto* c : candidates) {
    if (c == best.language) continue;
    Judgement judged = plausibility.judge(text, confidence, *c);
    if (judged.known && judged.plausible > best.judgement.plausible) best = {c, judged};
    if (best.judgement.plausible >= wellKnown * best.judgement.letters) break;
  }
  return best;
}

// A reading of the page in one language, weighed.
struct Candidate {
  const LanguageData* language = nullptr;
  std::vector<const LanguageData*> languages;  // as the page was read
  Pass pass;
  Judgement judgement;
  int quarterTurns = 0;  // more than the page has, for a trial on its ink
};

// Whether reading `a` outweighs `b`: text that its language vouches for
// beats text that it does not; between two readings of such text the one
// that holds more of it wins, and between two of neither the one whose
// letters are vouched for the more. The first stands on a tie.
bool outweighs(const Candidate& a, const Candidate& b) {
  const bool plausibleA = a.judgement.plausibleText(), plausibleB = b.judgement.plausibleText();
  if (plausibleA != plausibleB) return plausibleA;
  if (plausibleA) return a.judgement.support > b.judgement.support;
  return a.judgement.share() > b.judgement.share();
}

// Pieces of ink below this size (in pixels, the longer side's median) are
// grain: letters that Tesseract reads are ten pixels high and more.
constexpr double minGlyphSize = 6;
// A page of few characters holds a few lines; a reading of more is of
// shapes taken for characters one by one, which no reading of the whole
// page would mend.
constexpr std::size_t maxLinesOfFew = 8;
// Grain fills the picture: its ink's rectangle holds more than this share.
constexpr double grainShare = 0.5;

class Detection {
 public:
  Detection(PageReader& reader, const std::vector<const LanguageData*>& candidates,
            bool dictionaries)
      : reader_(reader), candidates_(candidates), dictionaries_(dictionaries),
        latin_(ofScript(candidates, Script::latin)) {}

  std::expected<Pass, std::string> run();

 private:
  std::expected<Pass, std::string> readLatin(const Probe& lines);
  std::expected<Pass, std::string> readLatin(const Probe& lines, const LatinChoice& choice);
  std::expected<Candidate, std::string> readWhole(const LanguageData* language);
  std::expected<std::optional<Candidate>, std::string> trial(const LanguageData* language,
                                                             const InkCrop& crop, int firstTurn);
  std::expected<Pass, std::string> readFewCharacters(const Probe& probed);
  std::expected<Pass, std::string> checkEastAsian(Candidate first);
  Pass settle(Candidate chosen);
  struct Plain {
    Pass pass;
    bool plausible = false;
  };
  std::expected<Plain, std::string> readPlainly();
  TurnWeigher latinTurnWeigher();

  PageReader& reader_;
  const std::vector<const LanguageData*>& candidates_;
  const bool dictionaries_;
  const std::vector<const LanguageData*> latin_;
};

// The page read in the Latin language whose common words the lines use: a
// page that detection found many characters on shows them.
std::expected<Pass, std::string> Detection::readLatin(const Probe& lines) {
  return readLatin(
      lines, chooseLatin(reader_.plausibility(), lines.text, lines.confidence, latin_, true));
}

// The same, with the language that the lines were found to be in.
std::expected<Pass, std::string> Detection::readLatin(const Probe& lines,
                                                      const LatinChoice& choice) {
  if (lines.whole && choice.language == latin_.front()) {
    reader_.keep({choice.language}, dictionaries_, *lines.whole);
    return *lines.whole;
  }
  return reader_.read({choice.language}, dictionaries_);
}

// The whole page read in `language` (with English beside a language whose
// own data does not read Latin words), weighed.
std::expected<Candidate, std::string> Detection::readWhole(const LanguageData* language) {
  std::vector<const LanguageData*> languages{language};
  const LanguageData* english = languageData("en-US");
  if (!isEastAsian(language->script) && language->script != Script::latin &&
      std::find(candidates_.begin(), candidates_.end(), english) != candidates_.end())
    languages.push_back(english);
  auto pass = reader_.read(languages, dictionaries_);
  if (!pass) return std::unexpected(pass.error());
  Judgement judged = reader_.plausibility().judge(*pass, *language);
  return Candidate{.language = language,
                   .languages = languages,
                   .pass = std::move(*pass),
                   .judgement = judged};
}

// The page's ink read in `language` at its best turn, weighed.
std::expected<std::optional<Candidate>, std::string> Detection::trial(const LanguageData* language,
                                                                      const InkCrop& crop,
                                                                      int firstTurn) {
  if (!language) return std::nullopt;
  const TurnWeigher weigh = language->script == Script::latin ? latinTurnWeigher()
                                                               : reader_.turnWeigher({language});
  auto found = bestTurn(reader_.engines(), reader_.pix(), crop, {language}, dictionaries_, weigh,
                        firstTurn);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  Judgement judged = reader_.plausibility().judge((*found)->pass, *language);
  return Candidate{.language = language,
                   .languages = {language},
                   .pass = std::move((*found)->pass),
                   .judgement = judged,
                   .quarterTurns = (*found)->quarterTurns};
}

// A page whose ink is grain, read with Tesseract's own layout, which finds
// no lines in grain and costs little where there are none: in the most
// preferred language, then, while the reading holds no text of its
// language, in Chinese or Japanese and in Korean (a sign photographed on a
// textured ground). What no language vouches for is grain, and the page
// empty.
std::expected<Detection::Plain, std::string> Detection::readPlainly() {
  std::vector<const LanguageData*> tried{candidates_.front()};
  for (const auto* other : {firstHan(candidates_), firstOf(candidates_, Script::hangul)}) {
    if (other && std::find(tried.begin(), tried.end(), other) == tried.end())
      tried.push_back(other);
  }
  std::optional<Candidate> best;
  for (const auto* language : tried) {
    auto read = readWhole(language);
    if (!read) return std::unexpected(read.error());
    if (!read->judgement.known) return Plain{.pass = std::move(read->pass), .plausible = true};
    if (!best || outweighs(*read, *best)) best = std::move(*read);
    if (best->judgement.plausibleText()) break;
  }
  if (!best || !best->judgement.plausibleText()) return Plain{};
  return Plain{.pass = settle(std::move(*best)), .plausible = true};
}

// A turn of Latin text read in any Latin language weighs by the words of
// the Latin language they are in, and by how much of the reading they make:
// text on its side or upside down reads as signs and a few short words, some
// of which every dictionary has.
TurnWeigher Detection::latinTurnWeigher() {
  return [this](const Pass& pass) {
    const std::string text = textOf(pass);
    LatinChoice choice =
        chooseLatin(reader_.plausibility(), text, pass.confidence, latin_, false);
    std::size_t characters = 0, joined = 0;
    for (const auto& line : pass.lines) {
      const std::size_t count = platform::text::characterCount(*line.topCandidate);
      characters += count;
      joined += count - 1;
    }
    const double density = characters ? choice.judgement.letters / characters : 0;
    const double trusted = pass.confidence * static_cast<double>(joined) / 100.0;
    return TurnWeight{
        .weight = choice.judgement.support * density + 0.001 * trusted,
        .settles = pass.confidence >= sureConfidence && choice.judgement.plausibleText()};
  };
}

// The chosen reading becomes the page's: turned as it was read, and kept
// for a second pass with its language.
Pass Detection::settle(Candidate chosen) {
  if (chosen.quarterTurns) reader_.turnBy(chosen.quarterTurns);
  reader_.keep(chosen.languages, dictionaries_, chosen.pass);
  return std::move(chosen.pass);
}

// A page of too few characters for detection (a title, a sign, a card),
// whose Latin reading did not show words of its language, is read by script
// on its ink, each at its best turn, the cheapest deciding reading first:
// Chinese or Japanese, then Korean, then Latin, until one holds text that
// its language has. Otherwise the best supported of them stands; a page
// whose readings are all shapes read as letters holds no text.
std::expected<Pass, std::string> Detection::readFewCharacters(const Probe& probed) {
  const std::optional<Ink> ink = reader_.ink();
  auto crop = ink ? inkCrop(reader_.pix(), *ink) : std::nullopt;
  // Pieces of ink this small are no letters that the recogniser reads but
  // grain: a photo of texture, of a page that is nearly empty, or of a sign
  // on a textured ground. Tesseract's own layout finds no lines in grain
  // where there are none, and reads a sign's lines apart from it. Where it
  // finds no text, the trials below read the ink of a sign, but they would
  // read grain that fills the picture, at length, as characters.
  if (!crop) {
    auto plain = readPlainly();
    if (!plain) return std::unexpected(plain.error());
    return std::move(plain->pass);
  }
  if (ink->glyphSize < minGlyphSize) {
    auto plain = readPlainly();
    if (!plain) return std::unexpected(plain.error());
    if (plain->plausible) return std::move(plain->pass);
    const double cropShare = static_cast<double>(pixGetWidth(crop->pix.get())) *
                             pixGetHeight(crop->pix.get()) /
                             (static_cast<double>(pixGetWidth(reader_.pix())) *
                              pixGetHeight(reader_.pix()));
    if (cropShare > grainShare) return std::move(plain->pass);
  }
  // Japanese data reads Chinese text as well as its own, and kana besides,
  // which tells the two apart; Chinese data reads kana as Han characters.
  const LanguageData* han = firstOf(candidates_, Script::japanese);
  if (!han) han = firstHan(candidates_);
  const LanguageData* korean = firstOf(candidates_, Script::hangul);
  std::optional<Candidate> best;
  int hanTurn = 0;
  auto consider = [&](std::optional<Candidate> found) {
    if (found && (!best || outweighs(*found, *best))) best = std::move(found);
  };
  auto hanTrial = trial(han, *crop, 0);
  if (!hanTrial) return std::unexpected(hanTrial.error());
  if (*hanTrial) hanTurn = (*hanTrial)->quarterTurns;
  consider(std::move(*hanTrial));
  if (!best || !best->judgement.plausibleText()) {
    auto koreanTrial = trial(korean, *crop, 0);
    if (!koreanTrial) return std::unexpected(koreanTrial.error());
    consider(std::move(*koreanTrial));
  }
  if ((!best || !best->judgement.plausibleText()) && !latin_.empty()) {
    // Latin text, turned as the East Asian data read it best; a small
    // picture that the band read whole and upright needs no other reading.
    const bool wholeUpright = probed.whole && !sideways(*probed.whole) && hanTurn == 0;
    std::optional<Candidate> latinReading;
    if (wholeUpright) {
      LatinChoice choice = chooseLatin(reader_.plausibility(), probed.text, probed.confidence,
                                       latin_, false);
      if (choice.language == latin_.front()) {
        latinReading = Candidate{.language = choice.language,
                                 .languages = {choice.language},
                                 .pass = *probed.whole,
                                 .judgement = reader_.plausibility().judge(*probed.whole,
                                                                           *choice.language)};
      } else {
        auto read = readWhole(choice.language);
        if (!read) return std::unexpected(read.error());
        latinReading = std::move(*read);
      }
    } else {
      auto latinTrial = trial(latin_.front(), *crop, hanTurn);
      if (!latinTrial) return std::unexpected(latinTrial.error());
      if (*latinTrial) {
        // Judged in the Latin language whose words it holds, and read again
        // in that language when it is another.
        Candidate& read = **latinTrial;
        LatinChoice choice = chooseLatin(reader_.plausibility(), textOf(read.pass),
                                         read.pass.confidence, latin_, false);
        if (choice.language != read.language &&
            choice.judgement.plausible > read.judgement.plausible) {
          auto again = trial(choice.language, *crop, read.quarterTurns);
          if (!again) return std::unexpected(again.error());
          if (*again) latinTrial = std::move(again);
        } else if (choice.judgement.support > read.judgement.support) {
          read.judgement = choice.judgement;
        }
      }
      latinReading = std::move(*latinTrial);
    }
    consider(std::move(latinReading));
  }
  if (!best || best->judgement.support <= 0) return Pass{};
  // The ink's rectangle may hold only part of the text, where the threshold
  // that measured the ink lost the rest (a sign on a grainy ground): an
  // upright reading is weighed against the whole page read in its language,
  // and so is one that no language vouches for, whose turn says nothing.
  if ((best->quarterTurns == 0 && best->pass.lines.size() < maxLinesOfFew) ||
      !best->judgement.plausibleText()) {
    auto whole = readWhole(best->language);
    if (!whole) return std::unexpected(whole.error());
    if (outweighs(*whole, *best)) return std::move(whole->pass);
  }
  return settle(std::move(*best));
}

// Detection counts each Han character most of the way towards Korean, and
// takes a few Chinese characters read as Hangul for a Korean page; the
// Chinese, Japanese and Korean data all read shapes of another script as
// their own characters, rare ones in no common sequence. A reading in an
// East Asian script whose characters its language does not vouch for is
// weighed against the page read in the other East Asian script and, when
// the page may be Latin, in Latin; the best supported stands.
std::expected<Pass, std::string> Detection::checkEastAsian(Candidate first) {
  if (first.judgement.plausibleText() || !first.judgement.known) return settle(std::move(first));
  Candidate best = std::move(first);
  std::vector<const LanguageData*> others;
  if (best.language->script == Script::hangul) {
    if (const auto* han = firstHan(candidates_)) others.push_back(han);
  } else if (const auto* korean = firstOf(candidates_, Script::hangul)) {
    others.push_back(korean);
  }
  if (!latin_.empty()) others.push_back(latin_.front());
  for (const auto* other : others) {
    auto read = readWhole(other);
    if (!read) return std::unexpected(read.error());
    if (outweighs(*read, best)) best = std::move(*read);
    if (best.judgement.plausibleText()) break;
  }
  if (best.language->script == Script::latin) {
    LatinChoice choice = chooseLatin(reader_.plausibility(), textOf(best.pass),
                                     best.pass.confidence, latin_, false);
    if (choice.language != best.language) {
      auto read = readWhole(choice.language);
      if (!read) return std::unexpected(read.error());
      best = std::move(*read);
    }
  }
  return settle(std::move(best));
}

// Lets the page choose among the candidates, the cheapest deciding test
// first. A page whose inkiest band, read in the most preferred Latin-script
// language, holds words of a Latin language is read in that language.
// Otherwise detection names the page's script (the first candidate's script
// when it names none of theirs); Han-only text is ambiguous, so a Han page
// goes to the first Chinese or Japanese candidate, and a page in another
// script to the first of that script, with English beside it for the Latin
// words such pages hold unless the script's own data reads them. A reading
// in an East Asian script that its language does not vouch for is checked
// against the others (checkEastAsian).
std::expected<Pass, std::string> Detection::run() {
  if (candidates_.size() == 1) return reader_.read(candidates_, dictionaries_);
  const bool turnedBefore = reader_.page().look && reader_.page().look->quarterTurns;
  Probe probed;
  if (candidates_.front()->script == Script::latin && !reader_.page().look) {
    auto lines = probe(reader_, latin_.front(), dictionaries_);
    if (!lines) return std::unexpected(lines.error());
    LatinChoice choice =
        chooseLatin(reader_.plausibility(), lines->text, lines->confidence, latin_, true);
    if (choice.judgement.plausibleText()) return readLatin(*lines, choice);
    probed = std::move(*lines);
  }
  const PageLook& seen = reader_.look(true);
  if (seen.fewCharacters) return readFewCharacters(probed);
  Script script = seen.script.value_or(candidates_.front()->script);
  const LanguageData* chosen =
      script == Script::han ? firstHan(candidates_) : firstOf(candidates_, script);
  if (!chosen) chosen = candidates_.front();

  if (chosen->script == Script::latin) {
    if (!seen.quarterTurns || turnedBefore) return readLatin(probed);
    auto lines = probe(reader_, latin_.front(), dictionaries_);
    if (!lines) return std::unexpected(lines.error());
    return readLatin(*lines);
  }
  auto first = readWhole(chosen);
  if (!first) return std::unexpected(first.error());
  if (!isEastAsian(chosen->script)) return std::move(first->pass);
  return checkEastAsian(std::move(*first));
}

}  // namespace

std::expected<Pass, std::string> recognizeDetecting(
    PageReader& reader, const std::vector<const LanguageData*>& candidates, bool dictionaries) {
  return Detection(reader, candidates, dictionaries).run();
}

}  // namespace platform::text_recognition
