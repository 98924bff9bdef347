#pragma once
// One page in the recogniser: its pixels, turned upright once detection has
// looked at it, and the readings made of it so far, so that a second pass
// with the same language data costs nothing.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_recognition/engine_pool.h"
#include "platform/text_recognition/orientation.h"
#include "platform/text_recognition/page_preparation.h"
#include "platform/text_recognition/plausibility.h"
#include "platform/text_recognition/reading.h"

namespace platform::text_recognition {

struct Page {
  PixPtr pix;
  std::optional<PageLook> look;  // none until detection has run
  // The ink of the page as it is turned now; none until measured.
  std::optional<std::optional<Ink>> ink;
  // By data names and dictionary use, on the page as it is turned now.
  std::map<std::string, Pass> readings;
};

class PageReader {
 public:
  PageReader(EnginePool& engines, Plausibility& plausibility, Page& page)
      : engines_(engines), plausibility_(plausibility), page_(page) {}

  EnginePool& engines() { return engines_; }
  Plausibility& plausibility() { return plausibility_; }
  Page& page() { return page_; }
  Pix* pix() { return page_.pix.get(); }
  // The page's ink as it is turned now, measured once for each turn.
  const std::optional<Ink>& ink();

  // The page read with `languages`. A poor reading has the page's
  // orientation detected; a page that detection turns is read again upright.
  // A reading still poor is tried again with Sauvola's local threshold,
  // which keeps the strokes that uneven light leaves to a global one, and
  // replaces the reading only when it holds more text that the language and
  // the recogniser vouch for (weight). Clean pages pay nothing. A page read
  // so before is not read again.
  std::expected<Pass, std::string> read(const std::vector<const LanguageData*>& languages,
                                        bool dictionaries);

  // Detects the page's orientation and script, once, and turns it upright.
  // A turned page is looked at again upright, since its script is told
  // reliably only in the right orientation; a reading whose languages are
  // chosen already needs no script, and that second look waits until one
  // asks for it.
  const PageLook& look(bool withScript);

  // Turns a page that detection has looked at by `quarterTurns` more.
  void turnBy(int quarterTurns);

  // What a reading with `languages` holds: its plausible letters weighted
  // by confidence where the first language has a word list or table, else
  // its characters weighted by confidence.
  double weight(const Pass& pass, const std::vector<const LanguageData*>& languages);

  // The reading of a turn of a few characters, weighed as `weight` does;
  // a plausible confident reading settles the turn.
  TurnWeigher turnWeigher(const std::vector<const LanguageData*>& languages);

  // Keeps `pass` as the page's reading with `languages`, for a later pass.
  void keep(const std::vector<const LanguageData*>& languages, bool dictionaries, const Pass& pass);

 private:
  // Turns the pixels by `quarterTurns` (1 to 3) and forgets what was learnt
  // of them; false, leaving the page as it was, when they cannot be turned.
  bool turnPixels(int quarterTurns);

  EnginePool& engines_;
  Plausibility& plausibility_;
  Page& page_;
};

}  // namespace platform::text_recognition
