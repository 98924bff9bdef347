#include "platform/text_recognition/page_reader.h"

#include "platform/text.h"

namespace platform::text_recognition {
namespace {

std::string readingKeyOf(const std::vector<const LanguageData*>& languages, bool dictionaries) {
  return dataNamesOf(languages) + (dictionaries ? "" : "|plain");
}

}  // namespace

double PageReader::weight(const Pass& pass, const std::vector<const LanguageData*>& languages) {
  Judgement judged = plausibility_.judge(pass, *languages.front());
  if (!judged.known) return score(pass) / 100.0;
  // Shapes read as letters weigh next to nothing, however many: texture
  // read with a local threshold gives many confident lines of no words.
  // Between two such readings the recogniser's confidence decides.
  return judged.plausibleText() ? judged.support : 1e-4 * score(pass) / 100.0;
}

TurnWeigher PageReader::turnWeigher(const std::vector<const LanguageData*>& languages) {
  return [this, languages](const Pass& pass) {
    Judgement judged = plausibility_.judge(pass, *languages.front());
    // A turn that stands a line across reads its characters one by one as
    // lines of their own; the letters beyond the first of each line count.
    std::size_t characters = 0;
    for (const auto& line : pass.lines)
      characters += platform::text::characterCount(*line.topCandidate) - 1;
    const double trusted = static_cast<double>(pass.confidence) * characters / 100.0;
    if (!judged.known) return TurnWeight{.weight = trusted, .settles = pass.confidence >= sureConfidence};
    return TurnWeight{.weight = judged.support + 0.001 * trusted,
                      .settles = pass.confidence >= sureConfidence && judged.plausibleText()};
  };
}

const std::optional<Ink>& PageReader::ink() {
  if (!page_.ink) page_.ink = measureInk(pix());
  return *page_.ink;
}

const PageLook& PageReader::look(bool withScript) {
  Page& page = page_;
  if (page.look && withScript && page.look->scriptPending) {
    page.look->script = detectLook(engines_, pix(), ink()).script;
    page.look->scriptPending = false;
  }
  if (page.look) return *page.look;
  PageLook found = detectLook(engines_, pix(), ink());
  if (found.quarterTurns) {
    if (turnPixels(found.quarterTurns)) {
      found.script.reset();
      found.scriptPending = true;
      if (withScript) {
        found.script = detectLook(engines_, pix(), ink()).script;
        found.scriptPending = false;
      }
    } else {
      found.quarterTurns = 0;
    }
  }
  page.look = found;
  return *page.look;
}

bool PageReader::turnPixels(int quarterTurns) {
  PixPtr turned(pixRotateOrth(pix(), quarterTurns));
  if (!turned) return false;
  page_.pix = std::move(turned);
  // What was learnt of the pixels as they stood.
  page_.readings.clear();
  page_.ink.reset();
  return true;
}

void PageReader::turnBy(int quarterTurns) {
  if (quarterTurns % 4 && !turnPixels(quarterTurns % 4)) return;
  page_.look->quarterTurns = (page_.look->quarterTurns + quarterTurns) % 4;
}

void PageReader::keep(const std::vector<const LanguageData*>& languages, bool dictionaries,
                      const Pass& pass) {
  page_.readings[readingKeyOf(languages, dictionaries)] = pass;
}

std::expected<Pass, std::string> PageReader::read(
    const std::vector<const LanguageData*>& languages, bool dictionaries) {
  Page& page = page_;
  if (auto found = page.readings.find(readingKeyOf(languages, dictionaries));
      found != page.readings.end())
    return found->second;

  auto pass =
      recognizeOnce(engines_, pix(), languages, dictionaries, Thresholding::otsu);
  if (!pass) return pass;
  // A retry that fails leaves the reading that came before it. The turned
  // reading replaces the first when it holds more trusted text, or when the
  // first ran down the page.
  if ((poor(*pass) || sideways(*pass)) && !page.look) {
    if (look(false).fewCharacters) {
      // The best turn of a few characters, read on their own, stands for
      // the page when it holds more trusted text than the page as it came.
      const std::optional<Ink> ink = this->ink();
      if (auto crop = ink ? inkCrop(pix(), *ink) : std::nullopt) {
        auto trial =
            bestTurn(engines_, pix(), *crop, languages, dictionaries, turnWeigher(languages));
        if (!trial) return std::unexpected(trial.error());
        if (*trial && (sideways(*pass) ||
                       weight((*trial)->pass, languages) > weight(*pass, languages))) {
          turnBy((*trial)->quarterTurns);
          pass = std::move((*trial)->pass);
        }
      }
    } else if (page.look->quarterTurns) {
      auto upright = recognizeOnce(engines_, pix(), languages, dictionaries, Thresholding::otsu);
      if (upright &&
          (sideways(*pass) || weight(*upright, languages) >= weight(*pass, languages)))
        pass = std::move(upright);
      else
        turnBy(4 - page.look->quarterTurns);
    }
  }
  // A bilevel page has no threshold to choose: every one keeps its pixels.
  if (poor(*pass) && pixGetDepth(pix()) != 1) {
    auto local = recognizeOnce(engines_, pix(), languages, dictionaries, Thresholding::sauvola);
    if (local && weight(*local, languages) > weight(*pass, languages)) pass = std::move(local);
  }
  keep(languages, dictionaries, *pass);
  return pass;
}

}  // namespace platform::text_recognition
