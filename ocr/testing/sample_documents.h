#pragma once
// Documents with known text, drawn with cairo, for the tests, the benchmark
// and the demo; and the character error rate to compare a reading with.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ocr_samples {

enum class Layout { prose, twoColumns };

// One page of text set in `font` (a fontconfig family).
struct SamplePage {
  double width = 612;  // PDF units
  double height = 792;
  std::string font = "DejaVu Serif";
  double fontSize = 12;
  Layout layout = Layout::prose;
  bool breakAnywhere = false;  // wrap between any two characters (CJK), not only at blanks
  std::vector<std::string> paragraphs;
  double margin = 72;
  // Colours as red, green and blue from 0 to 1; a transparent paper leaves
  // a PNG's background transparent, as screenshots of text and logos have it.
  struct Colour {
    double red = 0, green = 0, blue = 0;
  };
  Colour ink{0, 0, 0};
  Colour paper{1, 1, 1};
  bool transparentPaper = false;
};

// Known texts of the sample pages.
const std::vector<std::string>& englishParagraphs();
const std::vector<std::string>& frenchParagraphs();
const std::vector<std::string>& japaneseParagraphs();
const std::vector<std::string>& koreanParagraphs();
const std::vector<std::string>& chineseParagraphs();

SamplePage englishPage();
SamplePage twoColumnPage();
SamplePage frenchPage();
SamplePage japanesePage();
SamplePage koreanPage();
SamplePage chinesePage();
// An A3 sheet filled with English prose, as an office scanner takes it.
SamplePage a3Page();
// Short pages in Chinese, Japanese and Korean that hold no Latin word: the
// title page of a school essay, a line of dark text on a transparent
// ground, a street sign in white on green.
SamplePage chineseTitlePage();
SamplePage chineseLine();
SamplePage koreanSign();

// Writes `pages` as one PDF. Throws std::runtime_error when cairo fails.
void writePdf(const std::filesystem::path& path, const std::vector<SamplePage>& pages);

// Writes the page as a PNG at `pixelsPerUnit` pixels per PDF unit, on white.
void writePng(const std::filesystem::path& path, const SamplePage& page, double pixelsPerUnit);

// Writes the page as a bilevel PNG (one bit a pixel, as scanners store
// typewritten pages) at `pixelsPerUnit` pixels per PDF unit.
void writeBilevelPng(const std::filesystem::path& path, const SamplePage& page,
                     double pixelsPerUnit);

// Writes the page as a PNG at `pixelsPerUnit` and then enlarged `factor`
// times by libvips: for pictures beyond cairo's 32767 pixels a side.
void writeEnlargedPng(const std::filesystem::path& path, const SamplePage& page,
                      double pixelsPerUnit, int factor);

// Writes the page as a one-page PDF whose only content is a bilevel picture
// of it, as a plotter's scanner stores a poster: drawn at `pixelsPerUnit`,
// every pixel enlarged to `factor` by `factor` (so the picture may exceed
// 32767 pixels a side), stored at `pixelsPerInch` with run-length encoding,
// and filling a page of the picture's size at that resolution.
void writeBilevelPicturePdf(const std::filesystem::path& path, const SamplePage& page,
                            double pixelsPerUnit, int factor, double pixelsPerInch);

// The text of the page as it reads, paragraphs separated by blank lines.
std::string knownText(const SamplePage& page);

// Levenshtein distance between the code points of `reading` and `reference`,
// after blanks and line breaks are removed from both, divided by the length
// of the reference: 0 is a perfect reading.
double characterErrorRate(std::string_view reading, std::string_view reference);

}  // namespace ocr_samples
