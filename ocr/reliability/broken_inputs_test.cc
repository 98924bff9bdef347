// vessik-ocr on broken files: truncated and corrupt PDFs, page trees that
// loop, absurd page and image sizes, and bytes that are no image at all. Each
// run is a real process with a time bound. Whatever the file, the tool ends
// by itself with one of its own outcomes: a message line it defines and its
// exit code with nothing on standard output, or the result document. It never
// dies of a signal and the sanitizers report nothing.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ocr/testing/pdf_objects.h"
#include "platform/json.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// --- PDF files, written object by object so that each fault sits exactly where it is meant to.

using ocr_samples::pdf;
using ocr_samples::stream;

const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string drawing = stream("", "0 0 1 rg 10 10 30 20 re f");

// One small page (100 by 50 units, so it renders at 600 by 300 pixels).
std::string pageWithBox(const std::string& box) {
  return pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents 4 0 R >>", drawing});
}

const std::string smallPdf = pageWithBox("[0 0 100 50]");

std::string prefix(const std::string& bytes, double fraction) {
  return bytes.substr(0, static_cast<std::size_t>(bytes.size() * fraction));
}

std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  auto at = bytes.find(from);
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
  return bytes;
}

// --- Images: headers that promise what the data does not hold.

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string bigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
  return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data +
         bigEndian32(crc32(type + data));
}

// A PNG whose header (with a correct checksum) gives this size, and whose
// pixel data is a few bytes of nothing.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string header =
      bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
         pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         pngChunk("IEND", "");
}

// A well-formed GIF of one pixel on a logical screen of width by height.
std::string gifScreen(std::uint16_t width, std::uint16_t height) {
  auto le16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  return "GIF89a" + le16(width) + le16(height) + std::string("\x80\x00\x00", 3) +
         std::string("\xff\xff\xff\x00\x00\x00", 6) + "," + le16(0) + le16(0) + le16(1) + le16(1) +
         std::string("\x00\x02\x02\x44\x01\x00", 6) + ";";
}

// A small screen whose one frame is declared far outside it: the decoder grows
// its canvas to hold the frame, billions of pixels from a hundred bytes.
std::string gifFrameOutside(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                            std::uint16_t height) {
  auto le16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  return "GIF89a" + le16(24) + le16(16) + std::string("\x80\x00\x00", 3) +
         std::string("\xff\xff\xff\x00\x00\x00", 6) + "," + le16(left) + le16(top) + le16(width) +
         le16(height) + std::string("\x00\x02\x02\x44\x01\x00", 6) + ";";
}

// --- What the tool may answer.

enum class Expect {
  cannotOpenPdf,      // "cannot open <name> as a PDF", code 2
  cannotOpenImage,    // "cannot open <name> as an image", code 2
  document,           // the result document, code 0
  documentOrRefusal,  // either of the two outcomes of a PDF: a repaired file may still open
  imageOrRefusal,     // either outcome of an image: a decoder may make up what is missing
};

struct BrokenFile {
  const char* test;      // the test's name
  const char* fileName;  // as given on the command line; its extension picks the reader
  std::function<std::string()> bytes;
  Expect expect;
  int pages = -1;  // for a document: the number of page records, when it is certain
};

std::ostream& operator<<(std::ostream& out, const BrokenFile& file) { return out << file.test; }

// Each level of nesting is a further array inside an object of the page.
std::string deeplyNested(int depth) {
  return pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 4 0 R /Junk " +
                  std::string(depth, '[') + std::string(depth, ']') + " >>",
              drawing});
}

const BrokenFile brokenFiles[] = {
    // The intact file first: the faults below are made from it.
    {"IntactSmallPdf", "small.pdf", [] { return smallPdf; }, Expect::document, 1},
    {"EmptyPdf", "empty.pdf", [] { return std::string(); }, Expect::cannotOpenPdf},
    {"HeaderOnly", "header.pdf", [] { return std::string("%PDF-1.4\n"); }, Expect::cannotOpenPdf},
    {"RandomBytesNamedPdf", "random.pdf", [] { return randomBytes(4096, 1); },
     Expect::cannotOpenPdf},
    {"TruncatedAtAFifth", "fifth.pdf", [] { return prefix(smallPdf, 0.2); },
     Expect::documentOrRefusal},
    {"TruncatedAtHalf", "half.pdf", [] { return prefix(smallPdf, 0.5); },
     Expect::documentOrRefusal},
    {"TruncatedBeforeTheTrailer", "notrailer.pdf",
     [] { return smallPdf.substr(0, smallPdf.find("trailer")); }, Expect::documentOrRefusal},
    {"CrossReferenceOffsetsWrong", "xref.pdf",
     [] { return replaced(smallPdf, "0000000015", "0000009999"); }, Expect::documentOrRefusal},
    {"StartxrefBeyondTheEnd", "startxref.pdf",
     [] {
       auto at = smallPdf.rfind("startxref\n") + 10;
       return smallPdf.substr(0, at) + "99999999\n%%EOF\n";
     },
     Expect::documentOrRefusal},
    {"GarbageInTheMiddle", "garbage.pdf",
     [] {
       auto bytes = smallPdf;
       auto middle = randomBytes(40, 2);
       bytes.replace(bytes.size() / 2, middle.size(), middle);
       return bytes;
     },
     Expect::documentOrRefusal},
    {"StreamLengthBeyondTheFile", "length.pdf",
     [] { return replaced(smallPdf, "/Length 25", "/Length 2147483647"); },
     Expect::documentOrRefusal},
    {"PagesNodeIsItsOwnKid", "selfkid.pdf",
     [] {
       return pdf({catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"});
     },
     Expect::documentOrRefusal},
    {"TwoPagesNodesAreEachOthersKids", "cycle.pdf",
     [] {
       return pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
                   "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 2 >>",
                   "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 50] >>"});
     },
     Expect::documentOrRefusal},
    {"InheritedBoxThroughAParentLoop", "parentloop.pdf",
     [] {
       // The page inherits its box, and its parents name each other.
       return pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>",
                   "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                   "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>", drawing});
     },
     Expect::documentOrRefusal},
    {"PageCountOfTwoBillion", "count.pdf",
     [] { return replaced(smallPdf, "/Count 1", "/Count 2147483647"); }, Expect::documentOrRefusal},
    {"KidThatDoesNotExist", "nokid.pdf",
     [] { return replaced(smallPdf, "/Kids [3 0 R]", "/Kids [3 0 R 77 0 R]"); },
     Expect::documentOrRefusal},
    {"ArraysNestedAHundredThousandDeep", "nested.pdf", [] { return deeplyNested(100000); },
     Expect::documentOrRefusal},
    // A page too large for any bitmap is recorded with empty text.
    {"PageOfABillionUnits", "billion.pdf",
     [] { return pageWithBox("[0 0 1000000000 1000000000]"); }, Expect::document, 1},
    {"PageBeyondAnyInteger", "absurd.pdf", [] { return pageWithBox("[0 0 1e300 1e300]"); },
     Expect::documentOrRefusal},
    {"PageOfNoSize", "flat.pdf", [] { return pageWithBox("[0 0 0 0]"); }, Expect::document, 1},
    {"PageBoxUpsideDown", "flipped.pdf", [] { return pageWithBox("[100 50 0 0]"); },
     Expect::document, 1},
    {"GraphicsStatesNeverRestored", "nesting.pdf",
     [] {
       std::string content;
       for (int i = 0; i < 20000; ++i) content += "q ";
       return pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 4 0 R >>",
                   stream("", content + "0 0 1 rg 10 10 30 20 re f")});
     },
     Expect::document, 1},

    {"RandomBytesNamedJpg", "photo.jpg", [] { return randomBytes(4096, 3); },
     Expect::cannotOpenImage},
    {"EmptyJpg", "empty.jpg", [] { return std::string(); }, Expect::cannotOpenImage},
    {"JpegMarkersThenGarbage", "marker.jpg",
     [] { return std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + randomBytes(2048, 4); },
     Expect::cannotOpenImage},
    {"PngSignatureOnly", "signature.png", [] { return std::string("\x89PNG\r\n\x1a\n", 8); },
     Expect::cannotOpenImage},
    {"PngOfTenBillionPixels", "huge.png", [] { return pngClaiming(100000, 100000); },
     Expect::cannotOpenImage},
    {"PngWiderThanAnyBitmap", "wide.png", [] { return pngClaiming(40000, 1); },
     Expect::cannotOpenImage},
    {"PngWithoutPixelData", "nodata.png", [] { return pngClaiming(64, 64); },
     Expect::imageOrRefusal, 1},
    // The decoder may take the one frame's size instead of the screen's.
    {"GifOnAHugeScreen", "screen.gif", [] { return gifScreen(65535, 65535); },
     Expect::imageOrRefusal, 1},
    {"GifFrameFarOutsideItsScreen", "frame.gif",
     [] { return gifFrameOutside(19712, 28005, 29254, 25957); }, Expect::cannotOpenImage},
    {"PdfNamedJpg", "document.jpg", [] { return smallPdf; }, Expect::cannotOpenImage},
};

class BrokenInput : public testing::TestWithParam<BrokenFile> {};

bool sanitizerSpoke(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error") != std::string::npos;
}

TEST_P(BrokenInput, EndsWithOneOfTheToolsOwnOutcomes) {
  const auto& file = GetParam();
  testing_support::TempDir dir;
  auto path = dir.write(file.fileName, file.bytes());
  auto r = testing_support::run(
      OCR_BIN,
      {.args = {path.string()},
       .env = {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}},
       .timeout = 120s});
  ASSERT_FALSE(r.timedOut) << "still running after the time bound";
  ASSERT_EQ(r.signal, 0) << r.err;
  EXPECT_FALSE(sanitizerSpoke(r.err)) << r.err;

  const std::string name = file.fileName;
  const std::string refusedPdf = "cannot open " + name + " as a PDF\n";
  bool refused = r.exitCode == 2 && r.err == refusedPdf && r.out.empty();
  switch (file.expect) {
    case Expect::cannotOpenPdf:
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err, refusedPdf);
      EXPECT_EQ(r.out, "");
      return;
    case Expect::cannotOpenImage:
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err, "cannot open " + name + " as an image\n");
      EXPECT_EQ(r.out, "");
      return;
    case Expect::imageOrRefusal:
      if (r.exitCode == 2 && r.err == "cannot open " + name + " as an image\n" && r.out.empty())
        return;
      break;
    case Expect::documentOrRefusal:
      if (refused) return;
      [[fallthrough]];
    case Expect::document:
      break;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  auto document = platform::json::read(r.out);
  ASSERT_TRUE(document.has_value()) << r.out;
  EXPECT_EQ((*document)["engine"], "vision");
  const auto& pages = (*document)["pages"];
  ASSERT_TRUE(pages.is_array());
  if (file.pages >= 0) {
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(file.pages));
  }
  if (file.expect == Expect::imageOrRefusal) {
    EXPECT_EQ(r.err, "") << "an image gets no notes";
    return;
  }
  // Standard error holds progress notes and page failures only.
  static const std::regex note(R"(page [0-9]+(/[0-9]+|: .*))");
  std::size_t start = 0;
  while (start < r.err.size()) {
    auto end = r.err.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a line without its line feed: " << r.err;
    EXPECT_TRUE(std::regex_match(r.err.substr(start, end - start), note)) << r.err;
    start = end + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Ocr, BrokenInput, testing::ValuesIn(brokenFiles),
                         [](const auto& testCase) { return std::string(testCase.param.test); });

}  // namespace
