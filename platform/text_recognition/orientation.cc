#include "platform/text_recognition/orientation.h"

#include <algorithm>


namespace platform::text_recognition {
namespace {

// Orientation and script detection looks at the shapes of characters and
// passes over those below ten pixels; it reads best with body text at about
// this size, which 12-point text has at 200 dpi, and costs in proportion to
// the pixels it looks at. A page whose characters are much larger is looked
// at reduced, one whose characters are small enlarged.
constexpr double detectionGlyphSize = 18;
constexpr double detectionMinSide = 1200;
// Enlarged no further than this side, the long side of Letter at 300 dpi: a
// picture whose grain outnumbers its letters (a phone photo) measures pieces
// of a few pixels, and was looked at four and more times its size, at as
// many times the memory and the time.
constexpr double detectionMaxSide = 3400;

// Below this orientation confidence a page is left as it is. Measured on
// rendered pages turned by quarter turns, the right turn came with 2.2 and
// more in every script (Latin pages give above 20).
constexpr float minOrientationConfidence = 2.0f;

constexpr int minDetectionPieces = 25;

// Moves the lines of `pass`, read on `crop` turned by `quarterTurns`, onto
// the page of `width` by `height` pixels turned alike. Leptonica turns
// clockwise: a quarter turn takes the pixel (x, y) of a page h pixels high
// to (h - 1 - y, x).
void placeOnPage(Pass& pass, const InkCrop& crop, int width, int height, int quarterTurns) {
  const double cropWidth = pixGetWidth(crop.pix.get());
  const double cropHeight = pixGetHeight(crop.pix.get());
  const double right = crop.left + cropWidth, bottom = crop.top + cropHeight;
  // The turned crop on the turned page, in pixels.
  image::Rect placed;
  switch (quarterTurns) {
    case 1:
      placed = {height - bottom, double(crop.left), cropHeight, cropWidth};
      break;
    case 2:
      placed = {width - right, height - bottom, cropWidth, cropHeight};
      break;
    case 3:
      placed = {double(crop.top), width - right, cropHeight, cropWidth};
      break;
    default:
      placed = {double(crop.left), double(crop.top), cropWidth, cropHeight};
      break;
  }
  const NormalizedRect onPage =
      normalized(placed, quarterTurns % 2 ? height : width, quarterTurns % 2 ? width : height);
  for (auto& line : pass.lines) line.boundingBox = image::within(onPage, line.boundingBox);
}

}  // namespace

PageLook detectLook(EnginePool& engines, Pix* pix, const std::optional<Ink>& ink) {
  if (!ink) return {.fewCharacters = true};
  // Reduced no further than this side: Chinese and Korean characters fall
  // apart into pieces smaller than themselves, and large type on a small
  // picture is no burden.
  const double longSide = std::max(pixGetWidth(pix), pixGetHeight(pix));
  double factor =
      std::max(detectionGlyphSize / ink->glyphSize, std::min(1.0, detectionMinSide / longSide));
  factor = std::min(factor, std::max(1.0, detectionMaxSide / longSide));
  if (factor >= 0.7 && factor <= 1.3) factor = 1;
  // Detection judges no fewer than 25 pieces of ink at least ten pixels high
  // and at most twice as long one way as the other; on fewer it need not be
  // asked.
  const auto judged = std::count_if(ink->pieces.begin(), ink->pieces.end(), [&](auto piece) {
    const double width = piece.first * factor, height = piece.second * factor;
    return height >= 10 && std::max(width, height) <= 2 * std::min(width, height);
  });
  if (judged < minDetectionPieces) return {.fewCharacters = true};
  auto engine = engines.engine("osd", false, tesseract::OEM_TESSERACT_ONLY);
  if (!engine) return {};
  Engine& api = **engine;
  PixPtr small;
  if (factor != 1) {
    // Leptonica scales a bilevel page by sampling; as grey it is
    // interpolated, as detection was measured. Detection sees shapes, not
    // colours: a colour page's copy is grey, a quarter of the memory.
    PixPtr grey(pixConvertTo8(pix, 0));
    if (grey)
      small.reset(pixScale(grey.get(), static_cast<float>(factor), static_cast<float>(factor)));
    if (small) pixSetResolution(small.get(), pixGetXRes(pix) * factor, pixGetYRes(pix) * factor);
  }
  Pix* seen = small ? small.get() : pix;
  api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
  api.SetImage(seen);
  api.SetSourceResolution(pixGetXRes(seen));
  int degrees = 0;
  float orientationConfidence = 0, scriptConfidence = 0;
  const char* scriptName = nullptr;
  bool found =
      api.DetectOrientationScript(&degrees, &orientationConfidence, &scriptName, &scriptConfidence);
  api.Clear();
  PageLook look;
  if (!found) {
    look.fewCharacters = true;
    return look;
  }
  // Tesseract names the turn that the page has taken, clockwise; undoing it
  // takes the rest of a full turn.
  if (orientationConfidence >= minOrientationConfidence)
    look.quarterTurns = (360 - degrees) % 360 / 90;
  if (scriptName) look.script = scriptNamed(scriptName);
  return look;
}

std::expected<std::optional<Trial>, std::string> bestTurn(
    EnginePool& engines, Pix* page, const InkCrop& crop,
    const std::vector<const LanguageData*>& languages, bool dictionaries,
    const TurnWeigher& weigh, int firstTurn) {
  std::optional<Trial> best;
  double bestWeight = 0;
  for (int step = 0; step < 4; ++step) {
    const int quarterTurns = (firstTurn + step) % 4;
    PixPtr turned(quarterTurns ? pixRotateOrth(crop.pix.get(), quarterTurns)
                               : pixClone(crop.pix.get()));
    if (!turned) continue;
    auto pass = recognizeOnce(engines, turned.get(), languages, dictionaries, Thresholding::otsu,
                              Segmentation::block);
    if (!pass) return std::unexpected(pass.error());
    // Tesseract reads a line that runs down the crop in one direction too,
    // but such a turn leaves the page sideways.
    if (pass->lines.empty() || sideways(*pass)) continue;
    const TurnWeight weight = weigh(*pass);
    if (!best || weight.weight > bestWeight) {
      best = Trial{.quarterTurns = quarterTurns, .pass = std::move(*pass)};
      bestWeight = weight.weight;
    }
    if (weight.settles) break;
  }
  if (best)
    placeOnPage(best->pass, crop, pixGetWidth(page), pixGetHeight(page), best->quarterTurns);
  return best;
}

}  // namespace platform::text_recognition
