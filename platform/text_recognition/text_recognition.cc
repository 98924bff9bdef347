#include "platform/text_recognition/text_recognition.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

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
    if (!std::getenv("OMP_THREAD_LIMIT")) omp_set_max_active_levels(0);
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

// The bitmap as Leptonica's 32-bit RGB, turned upright by `orientation`.
PixPtr uprightPix(const image::Bitmap& bitmap, int orientation) {
  PixPtr pix(pixCreate(bitmap.width, bitmap.height, 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int row = 0; row < bitmap.height; ++row) {
    const std::uint32_t* from = bitmap.pixels.data() + static_cast<std::size_t>(row) * bitmap.width;
    l_uint32* to = data + static_cast<std::size_t>(row) * wpl;
    for (int column = 0; column < bitmap.width; ++column) to[column] = from[column] << 8;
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

bool isWideCharacter(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// Tesseract separates Chinese and Japanese characters by blanks where the
// writing has none; blanks between two such characters go.
std::string withoutBlanksBetweenWideCharacters(const std::string& text) {
  std::u32string points = platform::text::codePoints(text);
  bool any = std::any_of(points.begin(), points.end(), isWideCharacter);
  if (!any) return text;
  std::u32string kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U' ' && !kept.empty() && isWideCharacter(kept.back())) {
      std::size_t next = i;
      while (next < points.size() && points[next] == U' ') ++next;
      if (next < points.size() && isWideCharacter(points[next])) {
        i = next - 1;
        continue;
      }
    }
    kept.push_back(points[i]);
  }
  std::string out;
  for (char32_t c : kept) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// What identifies one recognition: the page's pixels and how they are read.
struct PassKey {
  std::uint64_t pixels = 0;  // a hash of the upright image
  int width = 0;
  int height = 0;
  std::string dataNames;
  bool dictionaries = true;
  bool operator==(const PassKey&) const = default;
};

// The lines of the latest pass. A pass asked again for the same image with
// the same language data (the East Asian second pass repeats the first one
// when the page's script already chose that language) gives the same lines,
// so it is answered from here. Replaced by the next pass, so that it never
// holds more than one page's lines.
struct Pass {
  std::vector<Observation> lines;
  int confidence = 0;  // Tesseract's mean word confidence, 0 to 100
};

struct LatestPass {
  std::optional<PassKey> key;
  Pass pass;
};

LatestPass& latestPass() {
  static LatestPass latest;
  return latest;
}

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

std::expected<Pass, std::string> recognizeLines(Pix* pix,
                                                const std::vector<const LanguageData*>& languages,
                                                bool dictionaries) {
  std::string dataNames;
  for (const auto* language : languages) {
    if (!dataNames.empty()) dataNames += '+';
    dataNames += language->dataName;
  }
  PassKey key{.pixels = pixelHash(pix),
              .width = pixGetWidth(pix),
              .height = pixGetHeight(pix),
              .dataNames = dataNames,
              .dictionaries = dictionaries};
  LatestPass& latest = latestPass();
  if (latest.key == key) return latest.pass;
  latest.key.reset();
  latest.pass = {};
  auto engine = engineFor(dataNames, dictionaries, tesseract::OEM_LSTM_ONLY);
  if (!engine) return std::unexpected(engine.error());
  Engine& api = **engine;
  // Whole pages, not the API's single block. Tesseract's automatic layout
  // takes parts of Korean and Chinese paragraphs for images, and loses their
  // text; for those scripts it keeps to line finding within columns.
  Script script = languages.front()->script;
  bool eastAsian = script == Script::han || script == Script::japanese || script == Script::hangul;
  api.SetPageSegMode(eastAsian ? tesseract::PSM_SINGLE_COLUMN : tesseract::PSM_AUTO);
  api.SetImage(pix);
  api.SetSourceResolution(pixGetXRes(pix));
  const double width = pixGetWidth(pix);
  const double height = pixGetHeight(pix);

  Pass pass;
  std::vector<Observation>& lines = pass.lines;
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
      Observation line;
      line.boundingBox = {.x = left / width,
                          .y = (height - bottom) / height,
                          .width = (right - left) / width,
                          .height = (bottom - top) / height};
      if (text) {
        std::string best(text.get());
        while (!best.empty() && (best.back() == '\n' || best.back() == ' ')) best.pop_back();
        line.topCandidate = withoutBlanksBetweenWideCharacters(best);
      }
      lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  it.reset();
  pass.confidence = api.MeanTextConf();
  api.Clear();
  latest.key = std::move(key);
  latest.pass = pass;
  return pass;
}

// Script detection looks at the shapes of a few hundred characters; at half
// the size of a rendered page they are still large enough, in a third of the
// time.
constexpr int scriptDetectionMaxSide = 1600;

std::optional<Script> detectScript(Pix* pix) {
  auto engine = engineFor("osd", false, tesseract::OEM_TESSERACT_ONLY);
  if (!engine) return std::nullopt;
  Engine& api = **engine;
  PixPtr small;
  if (std::max(pixGetWidth(pix), pixGetHeight(pix)) > scriptDetectionMaxSide) {
    small.reset(pixScaleAreaMap2(pix));
    if (small) pixSetResolution(small.get(), pixGetXRes(pix) / 2, pixGetYRes(pix) / 2);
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
  std::optional<Script> script;
  if (found && scriptName) script = scriptNamed(scriptName);
  api.Clear();
  return script;
}

std::string joinedText(const std::vector<Observation>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (line.topCandidate) text += *line.topCandidate + "\n";
  }
  return text;
}

// A first reading in a Latin-script language at least this confident is
// taken to be in Latin script; below it the page's script is detected.
constexpr int latinConfidence = 70;

// Lets the page choose among `candidates`. A page read well in the most
// preferred Latin-script language is Latin; otherwise its detected script
// picks the language (with English beside it, for the Latin words that such
// pages hold). Among Latin-script languages, the words of the first reading
// show whether another one fits better.
std::expected<Pass, std::string> recognizeDetecting(
    Pix* pix, const std::vector<const LanguageData*>& candidates, bool dictionaries) {
  if (candidates.size() == 1) return recognizeLines(pix, candidates, dictionaries);
  auto ofScript = [&](Script s) {
    std::vector<const LanguageData*> found;
    for (const auto* c : candidates) {
      if (c->script == s) found.push_back(c);
    }
    return found;
  };
  const std::vector<const LanguageData*> latin = ofScript(Script::latin);

  std::optional<Pass> first;
  std::optional<Script> script;
  if (candidates.front()->script == Script::latin) {
    auto pass = recognizeLines(pix, {latin.front()}, dictionaries);
    if (!pass) return pass;
    first = std::move(*pass);
    if (first->confidence >= latinConfidence) script = Script::latin;
  }
  if (!script) script = detectScript(pix);
  if (script == Script::han || script == Script::japanese) {
    // Script detection tells Chinese and Japanese pages apart poorly; the
    // order decides between them.
    for (const auto* c : candidates) {
      if (c->script == Script::han || c->script == Script::japanese) {
        script = c->script;
        break;
      }
    }
  }
  if (!script || ofScript(*script).empty()) script = candidates.front()->script;

  if (*script != Script::latin) {
    std::vector<const LanguageData*> chosen{ofScript(*script).front()};
    const LanguageData* english = languageData("en-US");
    if (std::find(candidates.begin(), candidates.end(), english) != candidates.end())
      chosen.push_back(english);
    return recognizeLines(pix, chosen, dictionaries);
  }

  if (!first) {
    auto pass = recognizeLines(pix, {latin.front()}, dictionaries);
    if (!pass) return pass;
    first = std::move(*pass);
  }
  if (latin.size() == 1) return *first;
  std::vector<std::string_view> codes;
  for (const auto* c : latin) codes.push_back(c->code);
  std::string_view likeliest = likeliestLatinLanguage(joinedText(first->lines), codes);
  if (likeliest == latin.front()->code) return *first;
  return recognizeLines(pix, {languageData(likeliest)}, dictionaries);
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
  if (bitmap.width < 1 || bitmap.height < 1 ||
      bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
    return std::unexpected("the image is empty");

  PixPtr pix = uprightPix(bitmap, orientation);
  if (!pix) return std::unexpected("the image cannot be prepared for recognition");
  auto pass = request.automaticallyDetectsLanguage
                  ? recognizeDetecting(pix.get(), languages, request.usesLanguageCorrection)
                  : recognizeLines(pix.get(), languages, request.usesLanguageCorrection);
  if (!pass) return std::unexpected(pass.error());
  return std::move(pass->lines);
}

}  // namespace platform::text_recognition
