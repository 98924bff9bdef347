#include "platform/text_recognition/text_recognition.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "platform/environment.h"
#include "platform/text.h"
#include "platform/text_recognition/language_data.h"

namespace platform::text_recognition {
namespace {

using Engine = tesseract::TessBaseAPI;

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Resolution assumed for a bitmap whose source gave none; Tesseract warns
// without one.
constexpr int defaultPixelsPerInch = 300;

// Tesseract's LSTM runs its inner loops on up to ten OpenMP threads. Measured
// on whole pages, that spends two to three times the CPU for no gain in wall
// time, so the recogniser stays on one thread unless OMP_THREAD_LIMIT says
// otherwise. The limit must come before the first parallel region; libgomp
// has read its environment long before main(), so it is set through the API.
void prepareLibraries() {
  static const bool done = [] {
    if (!platform::environment::variable("OMP_THREAD_LIMIT")) omp_set_max_active_levels(0);
    // Leptonica writes its errors to standard error by itself.
    setMsgSeverity(L_SEVERITY_NONE);
    return true;
  }();
  (void)done;
}

// Started engines, by language data list and dictionary use, kept for later
// pages since starting one costs far more than a page. An automatic page uses
// up to three (a Latin language, script detection, the page's own language);
// beyond maxEngines the one unused longest is closed, so that a document in
// many languages does not hold every model at once.
constexpr std::size_t maxEngines = 4;

struct StartedEngine {
  std::unique_ptr<Engine> engine;
  std::uint64_t lastUse = 0;
};

std::map<std::string, StartedEngine>& engines() {
  static std::map<std::string, StartedEngine> started;
  return started;
}

std::expected<Engine*, std::string> engineFor(const std::string& dataNames, bool dictionaries,
                                              tesseract::OcrEngineMode mode) {
  static std::uint64_t uses = 0;
  std::string key = dataNames + (dictionaries ? "" : "|plain");
  auto& started = engines();
  if (auto found = started.find(key); found != started.end()) {
    found->second.lastUse = ++uses;
    return found->second.engine.get();
  }
  if (started.size() >= maxEngines) {
    auto oldest = std::min_element(started.begin(), started.end(), [](auto& a, auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    started.erase(oldest);
  }

  auto engine = std::make_unique<Engine>();
  // The recogniser reads horizontal lines; Tesseract's search for vertical
  // text otherwise takes dense CJK paragraphs for columns of vertical text.
  std::vector<std::string> names{"debug_file", "textord_tabfind_vertical_text"};
  std::vector<std::string> values{"/dev/null", "0"};
  if (!dictionaries) {
    for (const char* name : {"load_system_dawg", "load_freq_dawg", "load_punc_dawg",
                             "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg"}) {
      names.emplace_back(name);
      values.emplace_back("0");
    }
  }
  std::string folder = dataFolder();
  if (engine->Init(folder.c_str(), dataNames.c_str(), mode, nullptr, 0, &names, &values, false) !=
      0) {
    return std::unexpected("the recognition data " + dataNames + " could not be loaded");
  }
  Engine* made = engine.get();
  started.emplace(key, StartedEngine{.engine = std::move(engine), .lastUse = ++uses});
  return made;
}

// The bitmap as Leptonica's 32-bit RGB, 8-bit grey when it holds no colour,
// or 1-bit when it holds only black and white, turned upright by
// `orientation`. Tesseract copies the image it is given, thresholds every
// channel and keeps a grey copy beside its own, so grey pages (scans,
// rendered text) cost a quarter of the memory this way and bilevel ones (faxes,
// bilevel scans) a thirty-second, and read the same.
PixPtr uprightPix(const image::Bitmap& bitmap, int orientation, image::Tones tones) {
  const bool bilevel = tones == image::Tones::bilevel;
  const bool grey = tones != image::Tones::colour;
  PixPtr pix(pixCreate(bitmap.width, bitmap.height, bilevel ? 1 : grey ? 8 : 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int row = 0; row < bitmap.height; ++row) {
    const std::size_t first = static_cast<std::size_t>(row) * bitmap.width;
    l_uint32* to = data + static_cast<std::size_t>(row) * wpl;
    if (bitmap.isBilevel()) {
      // Leptonica keeps a row's bits in 32-bit words, first pixel highest.
      const std::size_t rowBytes = bitmap.bilevelRowBytes();
      const std::uint8_t* from =
          bitmap.bilevelPixels.data() + static_cast<std::size_t>(row) * rowBytes;
      for (std::size_t byte = 0; byte < rowBytes; ++byte)
        to[byte / 4] |= static_cast<l_uint32>(from[byte]) << (8 * (3 - byte % 4));
    } else if (bilevel) {
      // Leptonica's 1 is black; the new image is all white (0).
      if (bitmap.isGrey()) {
        const std::uint8_t* from = bitmap.greyPixels.data() + first;
        for (int column = 0; column < bitmap.width; ++column)
          if (from[column] == 0) SET_DATA_BIT(to, column);
      } else {
        const std::uint32_t* from = bitmap.pixels.data() + first;
        for (int column = 0; column < bitmap.width; ++column)
          if ((from[column] & 0xFFFFFF) == 0) SET_DATA_BIT(to, column);
      }
    } else if (bitmap.isGrey()) {
      const std::uint8_t* from = bitmap.greyPixels.data() + first;
      for (int column = 0; column < bitmap.width; ++column) SET_DATA_BYTE(to, column, from[column]);
    } else if (grey) {
      const std::uint32_t* from = bitmap.pixels.data() + first;
      for (int column = 0; column < bitmap.width; ++column)
        SET_DATA_BYTE(to, column, from[column] & 0xFF);
    } else {
      const std::uint32_t* from = bitmap.pixels.data() + first;
      for (int column = 0; column < bitmap.width; ++column) to[column] = from[column] << 8;
    }
  }
  int ppi = bitmap.pixelsPerInch >= 1 ? static_cast<int>(bitmap.pixelsPerInch + 0.5)
                                      : defaultPixelsPerInch;
  pixSetResolution(pix.get(), ppi, ppi);

  // Quarter turns clockwise, then a mirror, that bring each orientation upright.
  int quarters = 0;
  bool mirror = false, flip = false;
  switch (orientation) {
    case 2:
      mirror = true;
      break;
    case 3:
      quarters = 2;
      break;
    case 4:
      flip = true;
      break;
    case 5:
      quarters = 1;
      mirror = true;
      break;
    case 6:
      quarters = 1;
      break;
    case 7:
      quarters = 1;
      flip = true;
      break;
    case 8:
      quarters = 3;
      break;
    default:
      break;
  }
  if (quarters) pix.reset(pixRotateOrth(pix.get(), quarters));
  if (pix && mirror) pix.reset(pixFlipLR(nullptr, pix.get()));
  if (pix && flip) pix.reset(pixFlipTB(nullptr, pix.get()));
  return pix;
}

// Tesseract separates Chinese and Japanese characters by blanks where the
// writing has none; blanks between two such characters go.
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

// The lines of one reading of a page, with what they show of its quality.
struct Pass {
  std::vector<Observation> lines;
  int confidence = 0;     // Tesseract's mean word confidence, 0 to 100
  double blackShare = 0;  // of the thresholded page's pixels
  // Lines of three characters and more, by shape: Tesseract reads text that
  // runs down the page as tall lines, with the right words, but the lines
  // of such a page come out as strips across its lines.
  int tallLines = 0;
  int wideLines = 0;
};

std::uint64_t pixelHash(Pix* pix) {
  // FNV-1a over the pixel words.
  std::uint64_t hash = 14695981039346656037ull;
  const l_uint32* data = pixGetData(pix);
  const std::size_t words = static_cast<std::size_t>(pixGetWpl(pix)) * pixGetHeight(pix);
  for (std::size_t i = 0; i < words; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

// The pixels of one page as the caller handed them over (before any turn).
struct PageKey {
  std::uint64_t pixels = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PageKey&) const = default;
};

PageKey pageKeyOf(Pix* pix) { return {pixelHash(pix), pixGetWidth(pix), pixGetHeight(pix)}; }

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

// Tesseract's thresholding methods, by its own numbering.
enum class Thresholding { otsu = 0, sauvola = 2 };

// A reading whose mean word confidence stays below this is poor: the page
// may be turned, or its light uneven so that the threshold lost strokes.
// Clean upright pages read at 85 and more in every script.
constexpr int poorConfidence = 60;

// Where the threshold turned more than this share of the page black, it took
// shadows for ink (a photo with vignetting, a scan with a dark edge): text
// pages are 2 to 10 percent ink, and the few words read in the light part
// may still be read confidently.
constexpr double shadowedShare = 0.2;

// How much a reading holds that the recogniser trusts: its confidence times
// its characters, so that a few confident words do not beat a whole page.
double score(const Pass& pass) {
  std::size_t characters = 0;
  for (const auto& line : pass.lines) {
    if (line.topCandidate) characters += platform::text::characterCount(*line.topCandidate);
  }
  return static_cast<double>(pass.confidence) * static_cast<double>(characters);
}

// Below this share of ink a page without any text line is blank, not poor:
// neither a turn nor another threshold finds text where the page shows no
// ink. Above it, the ink may be text that Tesseract found no line in, as it
// finds none in a page of text running upwards.
constexpr double blankShare = 0.002;

bool poor(const Pass& pass) {
  if (pass.blackShare > shadowedShare) return true;
  if (pass.lines.empty()) return pass.blackShare > blankShare;
  return pass.confidence < poorConfidence;
}

// A reading whose lines run down the page: the text is turned, however well
// its words read.
bool sideways(const Pass& pass) { return pass.tallLines > pass.wideLines; }

// How Tesseract finds the lines: on a whole page, or in one block, as the
// few lines of a title or a sign stand, whose large type its page layout
// takes for a picture.
enum class Segmentation { page, block };

// A rectangle of pixels on an image of `width` by `height` pixels, given from
// its top-left corner with y down, as Leptonica and Tesseract give them,
// normalised to the image.
NormalizedRect normalized(const image::Rect& pixels, double width, double height) {
  return {.x = pixels.x / width,
          .y = (height - pixels.y - pixels.height) / height,
          .width = pixels.width / width,
          .height = pixels.height / height};
}

// One recognition of the whole of `pix`.
std::expected<Pass, std::string> recognizeOnce(Pix* pix,
                                               const std::vector<const LanguageData*>& languages,
                                               bool dictionaries, Thresholding thresholding,
                                               Segmentation segmentation = Segmentation::page) {
  auto engine = engineFor(dataNamesOf(languages), dictionaries, tesseract::OEM_LSTM_ONLY);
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

// What the page's ink shows before it is read: the typical size of its
// characters in pixels (the median longer side of its connected pieces,
// the same whichever way the text runs), and the rectangle that holds them.
struct Ink {
  double glyphSize = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool lightOnDark = false;                 // as on signs and screens
  std::vector<std::pair<int, int>> pieces;  // width and height of those of letter size
};

// None when the page holds too few pieces to tell.
std::optional<Ink> measureInk(Pix* pix) {
  PixPtr grey(pixConvertTo8(pix, 0));
  if (!grey) return std::nullopt;
  // A big scan is measured on a copy of half its size, which still shows the
  // letters of body text apart. A rendered page is not: the strokes of
  // Chinese characters, small pieces of their whole, would fall below the
  // size that counts.
  int factor = 1;
  if (std::max(pixGetWidth(grey.get()), pixGetHeight(grey.get())) > 3000) {
    PixPtr half(pixScaleAreaMap2(grey.get()));
    if (half) {
      grey = std::move(half);
      factor = 2;
    }
  }
  Pix* binary = nullptr;
  if (pixOtsuAdaptiveThreshold(grey.get(), pixGetWidth(grey.get()), pixGetHeight(grey.get()), 0, 0,
                               0.1f, nullptr, &binary) != 0 ||
      !binary)
    return std::nullopt;
  PixPtr ink(binary);
  // Light text on a dark ground: the pieces are the ground's holes.
  l_int32 black = 0;
  pixCountPixels(ink.get(), &black, nullptr);
  const bool lightOnDark = black > pixGetWidth(ink.get()) / 2 * pixGetHeight(ink.get());
  if (lightOnDark) pixInvert(ink.get(), ink.get());
  BOXA* boxes = pixConnCompBB(ink.get(), 8);
  if (!boxes) return std::nullopt;
  const int limit = std::max(pixGetWidth(ink.get()), pixGetHeight(ink.get())) / 4;
  std::vector<int> sizes;
  Ink found{
      .left = pixGetWidth(ink.get()), .top = pixGetHeight(ink.get()), .lightOnDark = lightOnDark};
  for (int i = 0; i < boxaGetCount(boxes); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    int side = std::max(w, h);
    // Specks and dots say nothing of the letters; rules and pictures neither.
    if (side < 3 || side > limit || side > 10 * std::min(w, h)) continue;
    sizes.push_back(side);
    found.pieces.emplace_back(w * factor, h * factor);
    found.left = std::min(found.left, x);
    found.top = std::min(found.top, y);
    found.right = std::max(found.right, x + w);
    found.bottom = std::max(found.bottom, y + h);
  }
  boxaDestroy(&boxes);
  if (sizes.size() < 3) return std::nullopt;
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  found.glyphSize = sizes[sizes.size() / 2] * factor;
  found.left *= factor;
  found.top *= factor;
  found.right *= factor;
  found.bottom *= factor;
  return found;
}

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

constexpr int minDetectionPieces = 25;

PageLook detectLook(Pix* pix) {
  auto ink = measureInk(pix);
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
  auto engine = engineFor("osd", false, tesseract::OEM_TESSERACT_ONLY);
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

// One page on its way through recognition: its pixels, turned upright once
// detection has looked at it.
struct Page {
  PageKey key;
  PixPtr pix;
  std::optional<PageLook> look;  // none until detection has run
};

// The latest page's look and reading, kept so that the East Asian second
// pass, which asks again for the page (with the same language data when the
// page's script already chose that language), is answered without detecting
// or reading it again. Replaced by the next page, so that it never holds
// more than one page's lines.
struct Latest {
  std::optional<PageKey> page;
  std::optional<PageLook> look;
  std::optional<std::pair<std::string, Pass>> reading;  // by data names and dictionary use
};

Latest& latest() {
  static Latest kept;
  return kept;
}

Page pageOf(PixPtr upright) {
  Page page{.key = pageKeyOf(upright.get()), .pix = std::move(upright)};
  Latest& kept = latest();
  if (kept.page != page.key) {
    kept = Latest{.page = page.key};
    return page;
  }
  page.look = kept.look;
  if (page.look && page.look->quarterTurns) {
    PixPtr turned(pixRotateOrth(page.pix.get(), page.look->quarterTurns));
    if (turned) page.pix = std::move(turned);
  }
  return page;
}

// Detects the page's orientation and script, once, and turns it upright. A
// turned page is looked at again upright, since its script is told reliably
// only in the right orientation; a reading whose languages are chosen
// already needs no script, and that second look waits until one asks for it.
const PageLook& look(Page& page, bool withScript) {
  if (page.look && withScript && page.look->scriptPending) {
    page.look->script = detectLook(page.pix.get()).script;
    page.look->scriptPending = false;
    latest().look = page.look;
  }
  if (page.look) return *page.look;
  PageLook found = detectLook(page.pix.get());
  if (found.quarterTurns) {
    PixPtr turned(pixRotateOrth(page.pix.get(), found.quarterTurns));
    if (turned) {
      page.pix = std::move(turned);
      found.script.reset();
      found.scriptPending = true;
      if (withScript) {
        found.script = detectLook(page.pix.get()).script;
        found.scriptPending = false;
      }
    } else {
      found.quarterTurns = 0;
    }
  }
  page.look = found;
  latest().look = found;
  return *page.look;
}

// The part of the page that holds its ink, with a margin of two characters,
// as dark text on a light ground, and where it lies on the page: what a
// page of a few characters is read on while its turn and script are tried.
struct InkCrop {
  PixPtr pix;
  int left = 0, top = 0;
};

// None for a page without ink.
std::optional<InkCrop> inkCrop(Pix* pix) {
  auto ink = measureInk(pix);
  if (!ink) return std::nullopt;
  const int margin = static_cast<int>(2 * ink->glyphSize);
  const int left = std::max(0, ink->left - margin);
  const int top = std::max(0, ink->top - margin);
  const int right = std::min(pixGetWidth(pix), ink->right + margin);
  const int bottom = std::min(pixGetHeight(pix), ink->bottom + margin);
  if (right <= left || bottom <= top) return std::nullopt;
  BOX* area = boxCreate(left, top, right - left, bottom - top);
  InkCrop crop{.pix = PixPtr(area ? pixClipRectangle(pix, area, nullptr) : nullptr),
               .left = left,
               .top = top};
  boxDestroy(&area);
  if (!crop.pix) return std::nullopt;
  // Tesseract finds lines of dark text; light text on a ground that fills
  // the crop shows it none.
  if (ink->lightOnDark) pixInvert(crop.pix.get(), crop.pix.get());
  return crop;
}

// A reading of a page's ink turned by some quarter turns, its lines placed
// on the page turned alike.
struct Trial {
  int quarterTurns = 0;
  Pass pass;
};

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

// A reading of a turn this confident is taken without trying the others:
// text on its side or upside down never reads so well.
constexpr int sureConfidence = 85;

// How much a reading of a turn holds that the recogniser trusts, counting
// only the characters that lines join beyond the first of each: a turn that
// stands a line across reads its characters one by one as lines of their
// own, and often more of them, since a Chinese character on its side reads
// as a few Latin letters.
double turnScore(const Pass& pass) {
  std::size_t characters = 0;
  for (const auto& line : pass.lines)
    characters += platform::text::characterCount(*line.topCandidate) - 1;
  return static_cast<double>(pass.confidence) * static_cast<double>(characters);
}

// Of the four turns of the page's ink, the one whose reading by `languages`
// holds the most trusted text (turnScore), placed on the page so turned: on
// a few characters detection gives no verdict, but a reading of text on its
// side or upside down is an unsure one. None when no turn reads a line.
std::expected<std::optional<Trial>, std::string> bestTurn(
    Pix* page, const InkCrop& crop, const std::vector<const LanguageData*>& languages,
    bool dictionaries, int firstTurn = 0) {
  std::optional<Trial> best;
  for (int step = 0; step < 4; ++step) {
    const int quarterTurns = (firstTurn + step) % 4;
    PixPtr turned(quarterTurns ? pixRotateOrth(crop.pix.get(), quarterTurns)
                               : pixClone(crop.pix.get()));
    if (!turned) continue;
    auto pass = recognizeOnce(turned.get(), languages, dictionaries, Thresholding::otsu,
                              Segmentation::block);
    if (!pass) return std::unexpected(pass.error());
    // Tesseract reads a line that runs down the crop in one direction too,
    // but such a turn leaves the page sideways.
    if (pass->lines.empty() || sideways(*pass)) continue;
    if (!best || turnScore(*pass) > turnScore(best->pass))
      best = Trial{.quarterTurns = quarterTurns, .pass = std::move(*pass)};
    if (best->pass.confidence >= sureConfidence) break;
  }
  if (best)
    placeOnPage(best->pass, crop, pixGetWidth(page), pixGetHeight(page), best->quarterTurns);
  return best;
}

// Turns a page that detection has looked at by `quarterTurns` more, and
// keeps the turn as the page's look.
void turnBy(Page& page, int quarterTurns) {
  if (quarterTurns % 4) {
    PixPtr turned(pixRotateOrth(page.pix.get(), quarterTurns % 4));
    if (!turned) return;
    page.pix = std::move(turned);
  }
  page.look->quarterTurns = (page.look->quarterTurns + quarterTurns) % 4;
  latest().look = page.look;
}

// Turns a page that detection turned back as it came, for a turn whose
// reading held less than the page as it came.
void undoTurn(Page& page) { turnBy(page, 4 - page.look->quarterTurns); }

std::string readingKeyOf(const std::vector<const LanguageData*>& languages, bool dictionaries) {
  return dataNamesOf(languages) + (dictionaries ? "" : "|plain");
}

// The page read with `languages`. A poor reading has the page's orientation
// detected; a page that detection turns is read again upright. A reading
// still poor is tried again with Sauvola's local threshold, which keeps the
// strokes that uneven light leaves to a global one, and replaces the reading
// only when it holds more trusted text. Clean pages pay nothing.
std::expected<Pass, std::string> readPage(Page& page,
                                          const std::vector<const LanguageData*>& languages,
                                          bool dictionaries) {
  std::string readingKey = readingKeyOf(languages, dictionaries);
  Latest& kept = latest();
  if (kept.reading && kept.reading->first == readingKey) return kept.reading->second;

  auto pass = recognizeOnce(page.pix.get(), languages, dictionaries, Thresholding::otsu);
  if (!pass) return pass;
  // A retry that fails leaves the reading that came before it. The turned
  // reading replaces the first when it holds more trusted text, or when the
  // first ran down the page.
  if ((poor(*pass) || sideways(*pass)) && !page.look) {
    if (look(page, false).fewCharacters) {
      // The best turn of a few characters, read on their own, stands for
      // the page when it holds more trusted text than the page as it came.
      if (auto crop = inkCrop(page.pix.get())) {
        auto trial = bestTurn(page.pix.get(), *crop, languages, dictionaries);
        if (!trial) return std::unexpected(trial.error());
        if (*trial && (sideways(*pass) || score((*trial)->pass) > score(*pass))) {
          turnBy(page, (*trial)->quarterTurns);
          pass = std::move((*trial)->pass);
        }
      }
    } else if (page.look->quarterTurns) {
      auto upright = recognizeOnce(page.pix.get(), languages, dictionaries, Thresholding::otsu);
      if (upright && (sideways(*pass) || score(*upright) >= score(*pass)))
        pass = std::move(upright);
      else
        undoTurn(page);
    }
  }
  // A bilevel page has no threshold to choose: every one keeps its pixels.
  if (poor(*pass) && pixGetDepth(page.pix.get()) != 1) {
    auto local = recognizeOnce(page.pix.get(), languages, dictionaries, Thresholding::sauvola);
    if (local && score(*local) > score(*pass)) pass = std::move(local);
  }
  kept.reading = std::pair(readingKey, *pass);
  return pass;
}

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

// The band of the page that holds the most ink: text rather than the
// margins or an empty middle.
struct Band {
  int top = 0;
  int height = 0;
};

// The ink is measured on a copy reduced to about this width: rows of text
// still show as dark rows there, at a small part of the cost on big scans.
constexpr int inkMeasureWidth = 1200;

// The band is never lower than this, so that it holds a whole line of a
// small page. A picture no higher than smallPicture is read whole: a sign or
// a label has its few lines set large, and costs little to read.
constexpr int minBandHeight = 100;
constexpr int smallPicture = 600;

Band inkiestBand(Pix* pix) {
  const int fullHeight = pixGetHeight(pix);
  if (fullHeight <= smallPicture) return {.top = 0, .height = fullHeight};
  const int fullBand = std::max(fullHeight / probeBandFraction, minBandHeight);
  const Band middle{.top = fullHeight / 3, .height = fullBand};
  // Reduced by area, which takes grey or colour: a bilevel page as grey.
  PixPtr reduced;
  Pix* seen = pix;
  if (pixGetDepth(pix) == 1) {
    reduced.reset(pixConvertTo8(pix, 0));
    if (!reduced) return middle;
    seen = reduced.get();
  }
  int factor = 1;
  while (pixGetWidth(seen) > inkMeasureWidth && pixGetHeight(seen) / 2 > fullBand / factor / 2 &&
         fullBand / factor >= 2 * probeBandFraction) {
    PixPtr next(pixScaleAreaMap2(seen));
    if (!next) return middle;
    reduced = std::move(next);
    seen = reduced.get();
    factor *= 2;
  }
  const int height = pixGetHeight(seen);
  const int band = std::max(1, fullBand / factor);
  PixPtr grey(pixConvertTo8(seen, 0));
  NUMA* counts = grey ? pixAverageByRow(grey.get(), nullptr, L_BLACK_IS_MAX) : nullptr;
  if (!counts) return middle;
  std::vector<double> ink(static_cast<std::size_t>(height) + 1, 0);
  for (int row = 0; row < height; ++row) {
    l_float32 value = 0;
    numaGetFValue(counts, row, &value);
    ink[static_cast<std::size_t>(row) + 1] = ink[static_cast<std::size_t>(row)] + value;
  }
  numaDestroy(&counts);
  int bestTop = 0;
  double bestInk = -1;
  for (int top = 0; top + band <= height; top += std::max(1, band / 8)) {
    double inBand = ink[static_cast<std::size_t>(top + band)] - ink[static_cast<std::size_t>(top)];
    if (inBand > bestInk) {
      bestTop = top;
      bestInk = inBand;
    }
  }
  return {.top = bestTop * factor,
          .height = std::min(band * factor, fullHeight - bestTop * factor)};
}

// The inkiest band of the page, read in `language` with the page's own layout.
std::expected<Probe, std::string> probe(Page& page, const LanguageData* language,
                                        bool dictionaries) {
  Pix* pix = page.pix.get();
  Band band = inkiestBand(pix);
  if (band.height == pixGetHeight(pix)) {
    auto pass = recognizeOnce(pix, {language}, dictionaries, Thresholding::otsu);
    if (!pass) return std::unexpected(pass.error());
    Probe found{.confidence = pass->confidence};
    for (const auto& line : pass->lines) found.text += *line.topCandidate + "\n";
    found.whole = std::move(*pass);
    return found;
  }
  auto engine = engineFor(std::string(language->dataName), dictionaries, tesseract::OEM_LSTM_ONLY);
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
    Page& page, const std::vector<const LanguageData*>& candidates, bool dictionaries,
    const Probe& probed) {
  const LanguageData* han = nullptr;
  const LanguageData* korean = nullptr;
  const LanguageData* latin = nullptr;
  for (const auto* c : candidates) {
    if (!han && (c->script == Script::han || c->script == Script::japanese)) han = c;
    if (!korean && c->script == Script::hangul) korean = c;
    if (!latin && c->script == Script::latin) latin = c;
  }
  auto crop = inkCrop(page.pix.get());
  if (!crop) return readPage(page, {candidates.front()}, dictionaries);
  auto trialOf = [&](const LanguageData* language,
                     int firstTurn) -> std::expected<std::optional<Trial>, std::string> {
    if (!language) return std::nullopt;
    return bestTurn(page.pix.get(), *crop, {language}, dictionaries, firstTurn);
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
  if (!trial) return readPage(page, {candidates.front()}, dictionaries);
  turnBy(page, trial->quarterTurns);
  // The trial is the page's reading, and its latest, for the second pass.
  latest().reading = std::pair(readingKeyOf({chosen}, dictionaries), trial->pass);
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
std::expected<Pass, std::string> recognizeDetecting(
    Page& page, const std::vector<const LanguageData*>& candidates, bool dictionaries) {
  if (candidates.size() == 1) return readPage(page, candidates, dictionaries);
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
      latest().reading = std::pair(readingKeyOf({language}, dictionaries), *lines.whole);
      return *lines.whole;
    }
    return readPage(page, {language}, dictionaries);
  };

  auto plainlyLatin = [&](const Probe& lines) {
    if (lines.confidence < latinConfidence) return false;
    WordCount count = countWords(lines.text, latinCodes);
    return count.common >= minCommonWords && count.common * commonWordShareInverse >= count.words;
  };

  bool turnedBefore = page.look && page.look->quarterTurns;
  Probe probed;
  if (candidates.front()->script == Script::latin && !page.look) {
    auto lines = probe(page, latin.front(), dictionaries);
    if (!lines) return std::unexpected(lines.error());
    if (plainlyLatin(*lines)) return readLatin(*lines);
    probed = std::move(*lines);
  }
  const PageLook& seen = look(page, true);
  if (seen.fewCharacters) return readFewCharacters(page, candidates, dictionaries, probed);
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
    auto lines = probe(page, latin.front(), dictionaries);
    if (!lines) return std::unexpected(lines.error());
    return readLatin(*lines);
  }
  std::vector<const LanguageData*> languages{chosen};
  const LanguageData* english = languageData("en-US");
  if (!isEastAsian(chosen->script) &&
      std::find(candidates.begin(), candidates.end(), english) != candidates.end())
    languages.push_back(english);
  auto pass = readPage(page, languages, dictionaries);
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
  auto hanPass = readPage(page, {han}, dictionaries);
  if (hanPass && score(*hanPass) > score(*pass)) return hanPass;
  // The Korean reading is the page's latest again, for the second pass.
  latest().reading = std::pair(readingKeyOf(languages, dictionaries), *pass);
  return pass;
}

}  // namespace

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

std::expected<std::vector<Observation>, std::string> perform(const image::Bitmap& bitmap,
                                                             int orientation,
                                                             const Request& request) {
  prepareLibraries();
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
  PixPtr upright = uprightPix(bitmap, orientation, tones);
  if (!upright) return std::unexpected("the image cannot be prepared for recognition");
  Page page = pageOf(std::move(upright));
  auto pass = request.automaticallyDetectsLanguage
                  ? recognizeDetecting(page, languages, request.usesLanguageCorrection)
                  : readPage(page, languages, request.usesLanguageCorrection);
  if (!pass) return std::unexpected(pass.error());
  return std::move(pass->lines);
}

}  // namespace platform::text_recognition
