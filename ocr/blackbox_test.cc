// vessik-ocr as the host application runs it: a real process on documents
// that the tests draw, checked by its output, its standard error and its exit
// code. Recognised text is compared by character error rate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "ocr/testing/pdf_objects.h"
#include "ocr/testing/sample_documents.h"
#include "platform/json.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"
#include "platform/text.h"

namespace {

using ocr_samples::SamplePage;
namespace fs = std::filesystem;

// A reading counts as right below this rate: a few characters in a hundred.
constexpr double maxErrorRate = 0.05;
// A turned page reads as well as an upright one, which reads without error.
constexpr double maxTurnedErrorRate = 0.03;

const std::string usage =
    "usage: vessik-ocr <file.pdf | image> [--pages 1,3-5] [--languages auto | fr-FR,en-US] "
    "[--prefer ja]\n";

class OcrProgram : public ::testing::Test {
 protected:
  // Runs the tool with a fixed user language, so that the automatic order
  // does not depend on the machine.
  testing_support::RunResult ocr(std::vector<std::string> args,
                                 std::map<std::string, std::optional<std::string>> env = {}) {
    env.try_emplace("LANGUAGE", std::nullopt);
    env.try_emplace("LC_ALL", std::nullopt);
    env.try_emplace("LC_MESSAGES", std::nullopt);
    env.try_emplace("LANG", "en_US.UTF-8");
    return testing_support::run(
        OCR_BIN,
        {.args = std::move(args), .env = std::move(env), .workingDirectory = dir.path().string()});
  }

  // The "pages" of a successful run's document, checked for its shape.
  platform::json::Value pagesOf(const testing_support::RunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one compact line";
    auto document = platform::json::read(r.out);
    if (!document) {
      ADD_FAILURE() << document.error() << ": " << r.out;
      return platform::json::Value::array();
    }
    EXPECT_EQ(document->size(), 2u);
    EXPECT_EQ((*document)["engine"], "vision");
    for (const auto& page : (*document)["pages"]) {
      EXPECT_EQ(page.size(), 2u);
      EXPECT_TRUE(page["page"].is_number_integer());
      EXPECT_TRUE(page["text"].is_string());
      // Every line holds text: no blank lines at either end, none but the
      // one between paragraphs.
      std::string text = page["text"].is_string() ? std::string(page["text"]) : "";
      EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << text;
      EXPECT_TRUE(text.empty() || (text.front() != '\n' && text.back() != '\n')) << text;
      EXPECT_TRUE(text.empty() || text.find_first_not_of(" \n") != std::string::npos) << text;
    }
    return (*document)["pages"];
  }

  fs::path pdf(const std::string& name, const std::vector<SamplePage>& pages) {
    auto path = dir.path() / name;
    ocr_samples::writePdf(path, pages);
    return path;
  }

  void tool(const std::string& program, const std::vector<std::string>& args) {
    auto r = testing_support::run(program, {.args = args});
    ASSERT_EQ(r.exitCode, 0) << program << ": " << r.err;
  }

  testing_support::TempDir dir;
};

void expectReads(const platform::json::Value& record, const SamplePage& page) {
  std::string text = record["text"];
  EXPECT_LT(ocr_samples::characterErrorRate(text, ocr_samples::knownText(page)), maxErrorRate)
      << text;
}

bool hasKana(const std::string& text) {
  for (char32_t c : platform::text::codePoints(text)) {
    if (platform::text::eastAsianScript(c) == platform::text::EastAsianScript::kana) return true;
  }
  return false;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `jpeg` with an EXIF segment holding one tag: orientation (0x0112), a SHORT.
std::string withOrientation(std::string jpeg, int orientation) {
  std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\0\0\0\0\0\0\0\0", 26);
  tiff[18] = static_cast<char>(orientation);
  std::string exif = std::string("Exif\0\0", 6) + tiff;
  std::size_t length = exif.size() + 2;
  jpeg.insert(2, std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + exif);
  return jpeg;
}

TEST_F(OcrProgram, CommandLineFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, usage},
      {{"scan.pdf", "--pages"}, "--pages needs a list, e.g. 1,3-5\n"},
      {{"scan.pdf", "--languages"}, "--languages needs auto or a list, e.g. fr-FR,en-US\n"},
      {{"scan.pdf", "--prefer"}, "--prefer needs a language, e.g. ja\n"},
      {{"--verbose"}, "unknown option --verbose\n"},
      {{""}, usage},
  };
  for (auto& c : cases) {
    auto r = ocr(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(OcrProgram, ReadsEveryPageOfAPdfWithProgressNotes) {
  std::vector<SamplePage> pages{ocr_samples::englishPage(), ocr_samples::englishPage(),
                                ocr_samples::englishPage()};
  pages[1].paragraphs = {"A second page that says something else entirely, in a few words."};
  pdf("three.pdf", pages);
  auto r = ocr({"three.pdf"});
  EXPECT_EQ(r.err, "page 1/3\npage 2/3\npage 3/3\n");
  auto records = pagesOf(r);
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i]["page"], i + 1);
    expectReads(records[i], pages[i]);
  }
  // Paragraphs stay apart as empty lines inside the one string.
  EXPECT_NE(std::string(records[0]["text"]).find("\n\n"), std::string::npos);
}

TEST_F(OcrProgram, SelectsPages) {
  std::vector<SamplePage> pages(3, ocr_samples::englishPage());
  pages[1].paragraphs = {"Only the second page is read."};
  pdf("three.pdf", pages);
  auto r = ocr({"three.pdf", "--pages", "2,9", "--languages", "en-US"});
  EXPECT_EQ(r.err, "page 2/3\n");
  auto records = pagesOf(r);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["page"], 2);
  expectReads(records[0], pages[1]);

  for (const char* list : {"7", "0", "3-1"}) {
    auto none = ocr({"three.pdf", "--pages", list});
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(pagesOf(none).size(), 0u) << list;
  }
}

TEST_F(OcrProgram, ChoosesTheLanguageOfAFrenchPage) {
  pdf("lettre.PDF", {ocr_samples::frenchPage()});
  auto records = pagesOf(ocr({"lettre.PDF"}));
  ASSERT_EQ(records.size(), 1u);
  expectReads(records[0], ocr_samples::frenchPage());
  // The accents come only from French language data.
  EXPECT_NE(std::string(records[0]["text"]).find("bibliothèque"), std::string::npos);
}

// Each page is read in its own script by the second pass. Han-only text is
// ambiguous: the user's preference picks Chinese; without one, Japanese
// stands first in the tool's own order and its recogniser reads Han text
// too. A Japanese page stays Japanese under a Chinese locale. Kana come out
// of the Japanese pages only.
TEST_F(OcrProgram, ReadsEastAsianPagesInTheirScripts) {
  struct Case {
    const char* name;
    SamplePage page;
    std::vector<std::string> extra;
    std::map<std::string, std::optional<std::string>> env;
  } cases[] = {
      {"japanese.pdf", ocr_samples::japanesePage(), {}, {}},
      {"korean.pdf", ocr_samples::koreanPage(), {}, {}},
      {"chinese.pdf", ocr_samples::chinesePage(), {"--prefer", "zh-Hans"}, {}},
      {"chinese-default-locale.pdf", ocr_samples::chinesePage(), {}, {}},
      {"japanese-chinese-locale.pdf", ocr_samples::japanesePage(), {}, {{"LANG", "zh_CN.UTF-8"}}},
  };
  for (auto& c : cases) {
    pdf(c.name, {c.page});
    std::vector<std::string> args{c.name};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = ocr(args, c.env);
    EXPECT_EQ(r.err, "page 1/1\n") << c.name;
    auto records = pagesOf(r);
    ASSERT_EQ(records.size(), 1u);
    expectReads(records[0], c.page);
    std::string text = records[0]["text"];
    bool japanese = c.page.paragraphs == ocr_samples::japaneseParagraphs();
    EXPECT_EQ(hasKana(text), japanese) << c.name << ": " << text;
  }
}

// A PDF page of あいうえお in Shift-JIS whose font is named but not
// embedded, as office software writes them: the reader finds a Japanese
// font of the system for it.
std::string shiftJisPdf() {
  return ocr_samples::pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 4 0 R >>",
      ocr_samples::stream("", "BT /F1 40 Tf 72 700 Td <82a082a282a482a682a8> Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H "
      "/DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
      "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -141 1000 859] "
      "/ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>",
  });
}

// Short documents in Chinese, Japanese and Korean hold too few characters
// for a Latin reading to look wrong, and no Latin words: they read in their
// own script under a locale that names no East Asian language.
TEST_F(OcrProgram, ReadsShortEastAsianDocumentsUnderAnyLocale) {
  pdf("title.pdf", {ocr_samples::chineseTitlePage()});
  ocr_samples::writePng(dir.path() / "line.png", ocr_samples::chineseLine(), 1);
  // The sign photographed against a grey wall, a little aslant, with the
  // noise and softness of a phone camera.
  ocr_samples::writePng(dir.path() / "sign.png", ocr_samples::koreanSign(), 3);
  tool("/usr/bin/convert",
       {"-seed", "7", dir.path() / "sign.png", "-virtual-pixel", "background", "-background",
        "gray45", "-distort", "Perspective",
        "0,0 30,12 1200,0 1180,4 0,540 18,520 1200,540 1170,532", "-attenuate", "0.4", "+noise",
        "Gaussian", "-blur", "0x1", "-quality", "88", dir.path() / "sign.jpg"});
  dir.write("sjis.pdf", shiftJisPdf());
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"title.pdf", ocr_samples::knownText(ocr_samples::chineseTitlePage())},
      {"line.png", "我是中国人"},
      {"sign.jpg", "서울역 광장"},
      {"sjis.pdf", "あいうえお"},
  };
  for (const char* locale : {"C.UTF-8", "en_US.UTF-8"}) {
    for (auto& c : cases) {
      auto records = pagesOf(ocr({c.name}, {{"LANG", locale}}));
      ASSERT_EQ(records.size(), 1u);
      std::string text = records[0]["text"];
      EXPECT_LT(ocr_samples::characterErrorRate(text, c.text), maxErrorRate)
          << c.name << " under " << locale << ": " << text;
    }
  }
}

// Short texts that leave the automatic choice little to go on, read right
// under every kind of locale that users run: a title page in each Latin
// language the tool reads, with its accents and umlauts, and a line in each
// East Asian script. Read with English data, a German or French title loses
// its accents, and Chinese, Japanese and Korean data read Latin letters as
// kana or Hangul.
class ShortTexts : public OcrProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortTexts, ReadRightInAutomaticMode) {
  struct Case {
    const char* name;
    const char* text;
    const char* font;
  } cases[] = {
      {"en", "Security Handler", "DejaVu Serif"},
      {"fr", "Élève à l'école française", "DejaVu Serif"},
      {"de", "Größe und Übung für Jäger", "DejaVu Serif"},
      {"es", "Año de la canción española", "DejaVu Serif"},
      {"it", "Città più bella d'Italia", "DejaVu Serif"},
      {"pt", "Ação e coração do país", "DejaVu Serif"},
      {"nl", "Het oude huis aan de gracht", "DejaVu Serif"},
      {"ja", "東京の天気は晴れです", "Noto Sans CJK JP"},
      {"zh", "北京的天气很好", "Noto Sans CJK SC"},
      {"ko", "서울의 날씨가 좋습니다", "Noto Sans CJK KR"},
  };
  for (const auto& c : cases) {
    SamplePage title{.font = c.font, .fontSize = 22, .paragraphs = {c.text}, .margin = 100};
    std::string name = std::string(c.name) + ".png";
    ocr_samples::writePng(dir.path() / name, title, 2);
    auto records = pagesOf(ocr({name}, {{"LANG", GetParam()}}));
    ASSERT_EQ(records.size(), 1u);
    std::string text = records[0]["text"];
    EXPECT_LT(ocr_samples::characterErrorRate(text, c.text), maxErrorRate)
        << c.name << " under " << GetParam() << ": " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ShortTexts,
                         ::testing::Values("C", "C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"));

// Phone photos of a business card and of a sign lying on a textured ground,
// over several camera seeds: the grain around them is no text, and neither
// the card's English nor the sign's Japanese reads as another script. A
// photo of texture alone, and of a page that holds nothing but a page
// number, hold (next to) no text, and read quickly: the grain is never read
// as characters.
class Photos : public OcrProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(Photos, ReadTheirTextAndNoGrain) {
  SamplePage card{.width = 450,
                  .height = 300,
                  .fontSize = 22,
                  .paragraphs = {"Jane Miller", "Senior Engineer", "jane@example.com"},
                  .margin = 40,
                  .paper = {0.96, 0.95, 0.92}};
  SamplePage sign{.width = 450,
                  .height = 250,
                  .font = "Noto Sans CJK JP",
                  .fontSize = 40,
                  .paragraphs = {"出口はこちら"},
                  .margin = 80,
                  .paper = {0.96, 0.95, 0.92}};
  ocr_samples::writePng(dir.path() / "card.png", card, 2);
  ocr_samples::writePng(dir.path() / "sign.png", sign, 2);
  SamplePage nearlyEmpty{.fontSize = 12, .paragraphs = {"3"}, .margin = 300};
  ocr_samples::writePng(dir.path() / "page.png", nearlyEmpty, 2);
  tool(PHOTO_OF_PAGE, {dir.path() / "page.png", dir.path() / "nearly-empty.jpg", "upright"});
  auto records = pagesOf(ocr({"nearly-empty.jpg"}, {{"LANG", GetParam()}}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_LE(platform::text::characterCount(std::string(records[0]["text"])), 3u)
      << "nearly empty page: " << records[0]["text"];
  // The rate allows a letter or two of the card's address, a character of
  // the sign's six.
  constexpr double maxPhotoErrorRate = 0.2;
  for (std::string seed : {"1", "2", "3", "4"}) {
    for (const auto& [name, page] : {std::pair("card", card), std::pair("sign", sign)}) {
      std::string photo = std::string(name) + seed + ".jpg";
      tool(PHOTO_ON_TEXTURE, {dir.path() / (std::string(name) + ".png"), dir.path() / photo, seed});
      auto read = pagesOf(ocr({photo}, {{"LANG", GetParam()}}));
      ASSERT_EQ(read.size(), 1u);
      std::string text = read[0]["text"];
      EXPECT_LT(ocr_samples::characterErrorRate(text, ocr_samples::knownText(page)),
                maxPhotoErrorRate)
          << photo << " under " << GetParam() << ": " << text;
      if (std::string(name) == "card") {
        for (char32_t c : platform::text::codePoints(text))
          EXPECT_EQ(platform::text::eastAsianScript(c), platform::text::EastAsianScript::none)
              << photo << ": " << text;
      }
    }
    std::string texture = "texture" + seed + ".jpg";
    tool(PHOTO_ON_TEXTURE, {"-", dir.path() / texture, seed});
    auto read = pagesOf(ocr({texture}, {{"LANG", GetParam()}}));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_LE(platform::text::characterCount(std::string(read[0]["text"])), 3u)
        << texture << ": " << read[0]["text"];
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, Photos, ::testing::Values("C.UTF-8", "ja_JP.UTF-8"));

// Pages whose text runs sideways or upside down read upright: PDF pages that
// their /Rotate shows turned, with explicit and automatic languages, and a
// scan stored turned without an orientation tag. A page of one short line
// holds too few characters for orientation detection, and turns too.
TEST_F(OcrProgram, ReadsTurnedPagesUpright) {
  auto page = ocr_samples::englishPage();
  SamplePage hello{.fontSize = 24, .paragraphs = {"Hello world"}};
  for (const auto& [kind, shown] : {std::pair("prose", page), std::pair("hello", hello)}) {
    auto upright = pdf(std::string(kind) + ".pdf", {shown});
    for (std::string turn : {"90", "180", "270"}) {
      std::string name = kind + turn + ".pdf";
      tool("/usr/bin/qpdf", {"--rotate=+" + turn, upright, dir.path() / name});
      for (auto languages :
           {std::vector<std::string>{}, std::vector<std::string>{"--languages", "en-US"}}) {
        std::vector<std::string> args{name};
        args.insert(args.end(), languages.begin(), languages.end());
        auto records = pagesOf(ocr(args));
        ASSERT_EQ(records.size(), 1u);
        std::string text = records[0]["text"];
        EXPECT_LT(ocr_samples::characterErrorRate(text, ocr_samples::knownText(shown)),
                  maxTurnedErrorRate)
            << name << (languages.empty() ? " automatic: " : " en-US: ") << text;
      }
    }
  }
  ocr_samples::writePng(dir.path() / "scan.png", page, 2);
  tool("/usr/bin/convert", {dir.path() / "scan.png", "-rotate", "90", dir.path() / "sideways.png"});
  auto records = pagesOf(ocr({"sideways.png"}));
  ASSERT_EQ(records.size(), 1u);
  expectReads(records[0], page);
}

// A Letter page turned by each quarter at the resolutions that scanners,
// phones and screenshots give, stored turned without an orientation tag:
// text that runs down, up or upside down in the upright picture reads
// upright.
TEST_F(OcrProgram, ReadsTurnedPagesAtEveryResolution) {
  auto page = ocr_samples::englishPage();
  for (int dpi : {100, 150, 200, 300}) {
    auto upright = dir.path() / ("page" + std::to_string(dpi) + ".png");
    ocr_samples::writePng(upright, page, dpi / 72.0);
    for (std::string turn : {"90", "180", "270"}) {
      std::string name = "page" + std::to_string(dpi) + "-" + turn + ".png";
      tool("/usr/bin/convert", {upright, "-rotate", turn, dir.path() / name});
      auto records = pagesOf(ocr({name}));
      ASSERT_EQ(records.size(), 1u);
      std::string text = records[0]["text"];
      EXPECT_LT(ocr_samples::characterErrorRate(text, ocr_samples::knownText(page)),
                maxTurnedErrorRate)
          << dpi << " dpi turned " << turn << ": " << text;
    }
  }
}

// A phone photo of a page, stored turned with its orientation tag saying so:
// the global threshold turns its dark side black, which the reading shows,
// and the local threshold reads it.
TEST_F(OcrProgram, ReadsAPhotoWithUnevenLight) {
  auto page = ocr_samples::englishPage();
  ocr_samples::writePng(dir.path() / "card.png", page, 2.1);
  auto photo = dir.path() / "photo.jpg";
  tool(PHOTO_OF_PAGE, {dir.path() / "card.png", photo});
  dir.write("photo.jpg", withOrientation(readFile(photo), 6));
  auto r = ocr({"photo.jpg"});
  EXPECT_EQ(r.err, "");
  auto records = pagesOf(r);
  ASSERT_EQ(records.size(), 1u);
  // The slant and the noise cost a few characters in a hundred more than a
  // flat page; the global threshold alone loses four fifths of the text.
  constexpr double maxPhotoErrorRate = 0.15;
  std::string text = records[0]["text"];
  EXPECT_LT(ocr_samples::characterErrorRate(text, ocr_samples::knownText(page)), maxPhotoErrorRate)
      << text;
}

// Images beyond the bitmap bound are scaled down to it and read, not
// refused: one wider than 32767 pixels, one of more than 2^26 pixels.
TEST_F(OcrProgram, ScalesDownImagesBeyondTheBitmapBound) {
  SamplePage wide{.width = 4100,
                  .height = 200,
                  .fontSize = 20,
                  .paragraphs = {"A banner far wider than any bitmap that the recogniser takes."}};
  ocr_samples::writeEnlargedPng(dir.path() / "banner.png", wide, 4, 2);  // 32800 x 1600
  SamplePage big = ocr_samples::englishPage();
  big.width = 1100;
  big.height = 1100;
  ocr_samples::writePng(dir.path() / "big.png", big, 7.5);  // 8250 x 8250
  for (const auto& [name, page] : {std::pair("banner.png", wide), std::pair("big.png", big)}) {
    auto r = ocr({name, "--languages", "en-US"});
    EXPECT_EQ(r.err, "") << name;
    auto records = pagesOf(r);
    ASSERT_EQ(records.size(), 1u);
    expectReads(records[0], page);
  }
}

TEST_F(OcrProgram, ReadsImages) {
  auto page = ocr_samples::englishPage();
  ocr_samples::writePng(dir.path() / "scan.png", page, 3);
  auto r = ocr({"scan.png", "--pages", "3"});
  EXPECT_EQ(r.err, "");
  auto records = pagesOf(r);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["page"], 1);
  expectReads(records[0], page);
}

// Each orientation: the picture is stored turned or mirrored, the EXIF tag
// says how, and the text comes out upright. 6 is the usual camera case, the
// picture stored turned a quarter to the left.
TEST_F(OcrProgram, TurnsImagesUprightByTheirOrientation) {
  SamplePage page{
      .width = 460,
      .height = 300,
      .fontSize = 16,
      .paragraphs = {"Turned pictures read upright when their orientation tag says so."}};
  auto upright = (dir.path() / "upright.png").string();
  ocr_samples::writePng(upright, page, 3);
  struct Case {
    int orientation;
    std::vector<std::string> stored;  // ImageMagick's steps from the upright picture
  } cases[] = {
      {1, {}},
      {2, {"-flop"}},
      {3, {"-rotate", "180"}},
      {4, {"-flip"}},
      {5, {"-transpose"}},
      {6, {"-rotate", "-90"}},
      {7, {"-transverse"}},
      {8, {"-rotate", "90"}},
  };
  for (auto& c : cases) {
    auto name = "photo" + std::to_string(c.orientation) + ".jpg";
    auto photo = (dir.path() / name).string();
    std::vector<std::string> args{upright};
    args.insert(args.end(), c.stored.begin(), c.stored.end());
    args.push_back(photo);
    tool("/usr/bin/convert", args);
    dir.write(name, withOrientation(readFile(photo), c.orientation));

    auto r = ocr({name, "--languages", "en-US"});
    EXPECT_EQ(r.err, "") << c.orientation;
    auto records = pagesOf(r);
    ASSERT_EQ(records.size(), 1u);
    std::string text = records[0]["text"];
    EXPECT_LT(ocr_samples::characterErrorRate(text, ocr_samples::knownText(page)), maxErrorRate)
        << "orientation " << c.orientation << ": " << text;
  }
}

TEST_F(OcrProgram, PasswordProtectedPdfs) {
  auto plain = pdf("plain.pdf", {ocr_samples::englishPage()});
  tool("/usr/bin/qpdf",
       {"--encrypt", "secret", "owner", "256", "--", plain, dir.path() / "locked.pdf"});
  tool("/usr/bin/qpdf", {"--encrypt", "", "owner", "256", "--", plain, dir.path() / "open.pdf"});

  auto locked = ocr({"locked.pdf"});
  EXPECT_EQ(locked.exitCode, 3);
  EXPECT_EQ(locked.err, "locked.pdf is locked by a password\n");
  EXPECT_EQ(locked.out, "");

  auto open = ocr({"open.pdf", "--languages", "en-US"});
  EXPECT_EQ(open.err, "page 1/1\n");
  auto records = pagesOf(open);
  ASSERT_EQ(records.size(), 1u);
  expectReads(records[0], ocr_samples::englishPage());
}

TEST_F(OcrProgram, InputsThatCannotBeOpened) {
  auto good = pdf("good.pdf", {ocr_samples::englishPage()});
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  dir.write("truncated.pdf", bytes.substr(0, bytes.size() / 3));
  dir.write("corrupt.pdf", "%PDF-1.5\n" + std::string(2000, '\x9c'));
  dir.write("notes.png", "this is plain text, not a picture\n");
  dir.write("empty.pdf", "");
  dir.write("empty.png", "");
  dir.write("doc.bin", bytes);  // a PDF, but the name makes it an image
  fs::create_directory(dir.path() / "folder.pdf");
  fs::create_directory(dir.path() / "folder.png");

  struct Case {
    const char* path;
    int exitCode;
    const char* err;
  } cases[] = {
      {"truncated.pdf", 2, "cannot open truncated.pdf as a PDF\n"},
      {"corrupt.pdf", 2, "cannot open corrupt.pdf as a PDF\n"},
      {"notes.png", 2, "cannot open notes.png as an image\n"},
      {"empty.pdf", 2, "cannot open empty.pdf as a PDF\n"},
      {"empty.png", 2, "cannot open empty.png as an image\n"},
      {"doc.bin", 2, "cannot open doc.bin as an image\n"},
      {"folder.pdf", 2, "cannot open folder.pdf as a PDF\n"},
      {"folder.png/", 2, "cannot open folder.png as an image\n"},
      {"missing.pdf", 2, "cannot open missing.pdf as a PDF\n"},
      {"missing/scan.jpg", 2, "cannot open scan.jpg as an image\n"},
  };
  for (auto& c : cases) {
    auto r = ocr({c.path});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.path;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }

  if (geteuid() != 0) {  // root reads any file
    dir.write("secret.png", "x");
    ::chmod((dir.path() / "secret.png").c_str(), 0);
    auto r = ocr({"secret.png"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "cannot open secret.png as an image\n");
  }
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string bigEndian(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG header that claims 100000 by 100000 pixels, followed by almost
// nothing: refused before any memory is spent on it.
TEST_F(OcrProgram, RefusesAnImageOfAbsurdSize) {
  std::string header =
      "IHDR" + bigEndian(100000) + bigEndian(100000) + std::string("\x08\x02\0\0\0", 5);
  std::string png = "\x89PNG\r\n\x1a\n" + bigEndian(13) + header + bigEndian(crc32(header));
  std::string data = "IDAT" + std::string("\x78\x9c\x03\0\0\0\0\x01", 8);
  png += bigEndian(8) + data + bigEndian(crc32(data));
  dir.write("huge.png", png);
  auto r = ocr({"huge.png"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "cannot open huge.png as an image\n");
  EXPECT_EQ(r.out, "");
}

// A page one unit wide gives no bitmap and is recorded with empty text and
// no failure note. A poster whose bitmap at one pixel a unit would hold
// 14400 x 14400 pixels, beyond the bound of 2^26, is drawn smaller and read.
TEST_F(OcrProgram, PagesWithoutBitmap) {
  SamplePage thin = ocr_samples::englishPage();
  thin.width = 1;
  thin.height = 500;
  SamplePage vast{.width = 14400,
                  .height = 14400,
                  .fontSize = 300,
                  .paragraphs = {"Summer fair on the market square"}};
  pdf("odd.pdf", {thin, vast});
  auto r = ocr({"odd.pdf", "--languages", "en-US"});
  EXPECT_EQ(r.err, "page 1/2\npage 2/2\n");
  auto records = pagesOf(r);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["text"], "");
  expectReads(records[1], vast);
}

// A poster stored as one bilevel picture larger than 32767 pixels a side,
// as a plotter's scanner writes it: the picture is drawn, shrunk to the
// page's bitmap, and its line is read.
TEST_F(OcrProgram, ReadsAPosterWhosePictureExceedsAnyBitmap) {
  SamplePage poster{.width = 612,
                    .height = 60,
                    .font = "DejaVu Sans",
                    .paragraphs = {"This is a very big image with a tiny amount of text."},
                    .margin = 12};
  // 34272 x 3360 pixels at 600 dpi: a page of 4113 x 403 units.
  ocr_samples::writeBilevelPicturePdf(dir.path() / "poster.pdf", poster, 4, 14, 600);
  for (const auto& languages : {std::vector<std::string>{}, {"--languages", "en-US"}}) {
    std::vector<std::string> args{"poster.pdf"};
    args.insert(args.end(), languages.begin(), languages.end());
    auto r = ocr(args);
    EXPECT_EQ(r.err, "page 1/1\n");
    auto records = pagesOf(r);
    ASSERT_EQ(records.size(), 1u);
    expectReads(records[0], poster);
  }
}

// Page trees that loop back on themselves, as broken writers leave them: a
// page that the tree reaches past the loop reads, and one that it counts
// but never reaches is recorded empty, without a failure.
TEST_F(OcrProgram, PageTreesThatLoop) {
  auto page = [](int parent, int contents) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents " +
           std::to_string(contents) + " 0 R >>";
  };
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string first = ocr_samples::stream("", "BT /F1 40 Tf 72 700 Td (First page) Tj ET");
  const std::string second = ocr_samples::stream("", "BT /F1 40 Tf 72 700 Td (Second page) Tj ET");
  // The root lists itself between its two pages.
  dir.write("past.pdf", ocr_samples::pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R 2 0 R 6 0 R] /Count 2 >>",
                                          page(2, 4), first, font, page(2, 7), second}));
  // An inner node that holds the root again: the second page is not there.
  dir.write("unreached.pdf",
            ocr_samples::pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>", page(2, 4), first,
                              font, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"}));
  struct Case {
    const char* name;
    const char* secondText;
  } cases[] = {{"past.pdf", "Second page"}, {"unreached.pdf", ""}};
  for (const auto& c : cases) {
    auto r = ocr({c.name, "--languages", "en-US"});
    EXPECT_EQ(r.err, "page 1/2\npage 2/2\n") << c.name;
    auto records = pagesOf(r);
    ASSERT_EQ(records.size(), 2u) << c.name;
    EXPECT_EQ(records[0]["text"], "First page") << c.name;
    EXPECT_EQ(records[1]["text"], c.secondText) << c.name;
  }
}

TEST_F(OcrProgram, LanguagesWithoutInstalledData) {
  pdf("page.pdf", {ocr_samples::englishPage()});
  auto onPdf = ocr({"page.pdf", "--languages", "en-US,xx-YY"});
  EXPECT_EQ(onPdf.err, "page 1: the recognition language xx-YY is not supported\npage 1/1\n");
  auto records = pagesOf(onPdf);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["text"], "");

  ocr_samples::writePng(dir.path() / "scan.png", ocr_samples::englishPage(), 1);
  auto onImage = ocr({"scan.png", "--languages", "sv-SE"});
  EXPECT_EQ(onImage.exitCode, 1);
  EXPECT_EQ(onImage.err, "scan.png: the recognition language sv-SE is not supported\n");
  EXPECT_EQ(onImage.out, "");
}

// A result that standard output does not take is a failure, not a success
// with nothing written.
TEST_F(OcrProgram, AResultThatCannotBeWrittenFails) {
  ocr_samples::writePng(dir.path() / "scan.png", ocr_samples::englishPage(), 1);
  auto r = testing_support::run("/bin/sh", {.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", OCR_BIN,
                                                     "scan.png", "--languages", "en-US"},
                                            .workingDirectory = dir.path().string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
}

// Names are taken as they are: brackets are part of a name, not load options
// of the image decoder; a file named only by an extension has that
// extension; the root's name is "/".
TEST_F(OcrProgram, FileNamesAreTakenLiterally) {
  SamplePage page{.width = 460,
                  .height = 300,
                  .fontSize = 16,
                  .paragraphs = {"Brackets in a file name belong to the name."}};
  for (const char* name : {"b.png[0]", "page[shrink=8]", "scan[1].jpeg.png"})
    ocr_samples::writePng(dir.path() / name, page, 3);
  for (const char* name : {"b.png[0]", "page[shrink=8]", "scan[1].jpeg.png"}) {
    auto r = ocr({name, "--languages", "en-US"});
    EXPECT_EQ(r.err, "") << name;
    auto records = pagesOf(r);
    ASSERT_EQ(records.size(), 1u) << name;
    expectReads(records[0], page);
  }

  // Only the file that the path names is opened.
  ocr_samples::writePng(dir.path() / "engtop.tif", page, 3);
  auto missing = ocr({"engtop.tif[page=0]"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "cannot open engtop.tif[page=0] as an image\n");

  pdf(".pdf", {ocr_samples::englishPage()});
  auto extensionOnly = ocr({".pdf", "--languages", "en-US"});
  EXPECT_EQ(extensionOnly.err, "page 1/1\n");
  ASSERT_EQ(pagesOf(extensionOnly).size(), 1u);

  auto root = ocr({"/"});
  EXPECT_EQ(root.exitCode, 2);
  EXPECT_EQ(root.err, "cannot open / as an image\n");
  auto rootTwice = ocr({"//"});
  EXPECT_EQ(rootTwice.err, "cannot open / as an image\n");
}

// A range that ends at the largest 64-bit number holds that one page, and
// the run ends at once.
TEST_F(OcrProgram, PageRangesAtTheLimit) {
  pdf("one.pdf", {ocr_samples::englishPage()});
  for (const char* list :
       {"9223372036854775807-9223372036854775807", "9223372036854775798-9223372036854775807"}) {
    auto r = ocr({"one.pdf", "--pages", list});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "") << list;
    EXPECT_EQ(pagesOf(r).size(), 0u) << list;
  }
}

TEST_F(OcrProgram, EmptyPdf) {
  // A PDF without pages, written by hand: cairo always writes one.
  dir.write("none.pdf", ocr_samples::pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [] /Count 0 >>"}));
  auto r = ocr({"none.pdf"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\"engine\":\"vision\",\"pages\":[]}\n");
}

}  // namespace
