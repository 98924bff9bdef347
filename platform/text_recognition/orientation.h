#pragma once
// Which way a page's text runs, and in which script it is written: Tesseract's
// orientation and script detection on pages with enough characters, and
// readings of each quarter turn on those with too few for it.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_recognition/engine_pool.h"
#include "platform/text_recognition/language_data.h"
#include "platform/text_recognition/page_preparation.h"
#include "platform/text_recognition/reading.h"

namespace platform::text_recognition {

// What detection says of a page: the quarter turns clockwise that bring its
// text upright, and the script it is written in.
struct PageLook {
  int quarterTurns = 0;
  std::optional<Script> script;
  // Tesseract judges neither on fewer than 25 characters, as a title, a
  // sign or a single line holds.
  bool fewCharacters = false;
  // A turned page whose script was not asked for when it was turned.
  bool scriptPending = false;
};

// Detection on `pix` as it stands, given its ink (none: too little to tell).
PageLook detectLook(EnginePool& engines, Pix* pix, const std::optional<Ink>& ink);

// A reading of a turn this confident is taken without trying the others:
// text on its side or upside down never reads so well.
constexpr int sureConfidence = 85;

// A reading of a page's ink turned by some quarter turns, its lines placed
// on the page turned alike.
struct Trial {
  int quarterTurns = 0;
  Pass pass;
};

// How much a reading of one turn holds; and whether it settles the turn,
// so that the others need not be read.
struct TurnWeight {
  double weight = 0;
  bool settles = false;
};
using TurnWeigher = std::function<TurnWeight(const Pass&)>;

// Of the four turns of the page's ink, starting with `firstTurn`, the one
// whose reading by `languages` weighs most, placed on the page so turned: on
// a few characters detection gives no verdict, but a reading of text on its
// side or upside down is an unsure one, and its words are no words. None
// when no turn reads a line.
std::expected<std::optional<Trial>, std::string> bestTurn(
    EnginePool& engines, Pix* page, const InkCrop& crop,
    const std::vector<const LanguageData*>& languages, bool dictionaries,
    const TurnWeigher& weigh, int firstTurn = 0);

}  // namespace platform::text_recognition
