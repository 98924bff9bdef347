/*
 * Sets known paragraphs as pages with cairo, writes them as PDF or PNG, and scores a reading
 * against the same text. A SamplePage is filled by one of the page functions and goes to a writer,
 * which makes a surface and lets drawPage wrap and place the text. The enlarged and bilevel PNG
 * writers first have writePng make a temporary picture, then convert it with libvips, while the
 * bilevel PDF is packed by hand from the cairo pixels. knownText joins the same paragraphs, so
 * characterErrorRate can compare what was read with what was set. Failed cairo and libvips calls
 * end in std::runtime_error.
 */
#include "ocr/testing/sample_documents.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "ocr/testing/pdf_objects.h"

namespace ocr_samples {
namespace {

// In page units, like the margins; drawPage takes it off the text width once for each column after
// the first.
constexpr double columnGap = 24;

// Turns UTF-8 into code points, so that an error counts once per character and not once per byte.
// The input is taken to be well-formed; the lead byte alone decides the length. For é, bytes C3
// A9, the lead gives 3 and the next byte 0x29, so 3 * 64 + 0x29 = 0xE9.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // The size test keeps a sequence cut off at the end of the text from being read past it.
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Characters that keep no blank around them when they are set.
std::string pieceAfter(const std::string& text, std::size_t& at, bool breakAnywhere) {
  // Returns the word up to the next blank and steps over that one blank, which wrap puts back when
  // it joins words on a line.
  if (!breakAnywhere) {
    std::size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    return word;
  }
  // Takes one whole character, its byte count read from the lead byte, so that a line never ends
  // inside a UTF-8 sequence: a lead of E5 means three bytes.
  std::size_t length = 1;
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c >= 0xF0)
    length = 4;
  else if (c >= 0xE0)
    length = 3;
  else if (c >= 0xC0)
    length = 2;
  std::string piece = text.substr(at, length);
  at += length;
  return piece;
}

// Lines of `paragraph` that fit `width` in the current font.
std::vector<std::string> wrap(cairo_t* cr, const std::string& paragraph, double width,
                              bool breakAnywhere) {
  // Fills lines greedily. Widths come from the font now selected in `cr`, so drawPage must set
  // face and size before it calls this.
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::string piece = pieceAfter(paragraph, at, breakAnywhere);
    std::string candidate = line.empty() ? piece : line + (breakAnywhere ? "" : " ") + piece;
    cairo_text_extents_t extents;
    cairo_text_extents(cr, candidate.c_str(), &extents);
    // The whole candidate line is measured, not the piece alone. A piece wider than the column
    // still gets a line of its own, since an empty line accepts whatever comes first.
    if (!line.empty() && extents.x_advance > width) {
      lines.push_back(line);
      line = piece;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Draws the page at one unit per unit; the caller scales.
void drawPage(cairo_t* cr, const SamplePage& page) {
  // With transparent paper nothing is painted, so the pixels around the letters keep the surface's
  // initial value.
  if (!page.transparentPaper) {
    cairo_set_source_rgb(cr, page.paper.red, page.paper.green, page.paper.blue);
    cairo_paint(cr);
  }
  cairo_set_source_rgb(cr, page.ink.red, page.ink.green, page.ink.blue);
  const double margin = page.margin;
  cairo_select_font_face(cr, page.font.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, page.fontSize);
  const int columns = page.layout == Layout::twoColumns ? 2 : 1;
  // On a 612 wide page with margins of 72, two columns get (612 - 144 - 24) / 2 = 222 each and one
  // column gets 468.
  const double columnWidth = (page.width - 2 * margin - (columns - 1) * columnGap) / columns;
  const double lineHeight = page.fontSize * 1.45;
  double x = margin;
  // y is the baseline, not the top of the line, so the first line starts one font size below the
  // margin: 72 + 12 = 84.
  double y = margin + page.fontSize;
  int column = 0;
  for (const auto& paragraph : page.paragraphs) {
    for (const auto& line : wrap(cr, paragraph, columnWidth, page.breakAnywhere)) {
      // Tested before each line is drawn, so a paragraph may continue in the next column. Text
      // beyond the last column is not drawn, though knownText still returns it; a sample's text
      // must therefore fit its page.
      if (y > page.height - margin) {
        if (++column >= columns) return;
        x = margin + column * (columnWidth + columnGap);
        y = margin + page.fontSize;
      }
      cairo_move_to(cr, x, y);
      cairo_show_text(cr, line.c_str());
      y += lineHeight;
    }
    y += lineHeight;  // a blank line between paragraphs
  }
}

// Callers that have to release a surface first save its status, destroy it and only then call
// this, because it throws.
void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
}

}  // namespace

// Built on the first call and shared by later ones; the page functions copy it. The blank at the
// end of a literal joins it to the next one, and without it two words would run together.
const std::vector<std::string>& englishParagraphs() {
  static const std::vector<std::string> text{
      "The committee met on a grey Tuesday morning to review the proposal for the new library. "
      "Several members argued that the building should face the river, so that readers could "
      "watch the boats while they worked.",
      "Others worried about the cost of the foundations, which would have to reach deep into the "
      "soft clay of the bank. After two hours of careful debate the chair asked for a vote, and "
      "the plan passed by a narrow margin.",
      "Work began in the spring, and by the following winter the walls had risen above the old "
      "market hall. The town paid for the roof with a small tax on coffee and tobacco."};
  return text;
}

const std::vector<std::string>& frenchParagraphs() {
  static const std::vector<std::string> text{
      "Le comité s'est réuni un mardi matin pour examiner le projet de la nouvelle bibliothèque. "
      "Plusieurs membres ont soutenu que le bâtiment devait faire face à la rivière, afin que les "
      "lecteurs puissent regarder les bateaux pendant qu'ils travaillaient.",
      "D'autres s'inquiétaient du coût des fondations, qui devraient atteindre l'argile molle de "
      "la rive. Après deux heures de débat, la présidente a demandé un vote, et le projet a été "
      "adopté de justesse."};
  return text;
}

// Holds no blanks, so a page with this text needs breakAnywhere; otherwise each paragraph would be
// one unbreakable piece.
const std::vector<std::string>& japaneseParagraphs() {
  static const std::vector<std::string> text{
      "委員会は火曜日の朝に集まり、新しい図書館の計画について話し合いました。"
      "何人かの委員は、読者が川の船を眺められるように、建物を川に向けるべきだと述べました。",
      "ほかの委員は基礎工事の費用を心配していました。二時間の議論の後、議長は投票を求め、"
      "計画はわずかな差で可決されました。"};
  return text;
}

const std::vector<std::string>& koreanParagraphs() {
  static const std::vector<std::string> text{
      "위원회는 화요일 아침에 모여 새 도서관 계획을 검토했습니다. 몇몇 위원들은 독자들이 "
      "일하면서 강의 배를 볼 수 있도록 건물이 강을 향해야 한다고 주장했습니다.",
      "다른 위원들은 기초 공사 비용을 걱정했습니다. 두 시간의 토론 끝에 의장은 투표를 "
      "요청했고 계획은 근소한 차이로 통과되었습니다."};
  return text;
}

const std::vector<std::string>& chineseParagraphs() {
  static const std::vector<std::string> text{
      "委员会在星期二早上开会，讨论新图书馆的计划。几位委员认为，建筑应该面向河流，"
      "这样读者在工作时可以看到河上的船。",
      "其他委员担心地基的费用。经过两个小时的讨论，主席要求投票，计划以微弱的多数通过。"};
  return text;
}

// Fields not named keep the defaults of SamplePage. Designated initialisers must follow the order
// in which the fields are declared, here and in the functions below.
SamplePage englishPage() { return {.paragraphs = englishParagraphs()}; }

SamplePage twoColumnPage() {
  // Enough text to fill the first column and half of the second.
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 3; ++i)
    paragraphs.insert(paragraphs.end(), englishParagraphs().begin(), englishParagraphs().end());
  return {.fontSize = 11, .layout = Layout::twoColumns, .paragraphs = paragraphs};
}

SamplePage frenchPage() { return {.paragraphs = frenchParagraphs()}; }

// The size is A3 in points, 1/72 inch. At 600.0 / 72 pixels per unit it gives a picture of 7016 by
// 9925 pixels.
SamplePage a3Page() {
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 2; ++i)
    paragraphs.insert(paragraphs.end(), englishParagraphs().begin(), englishParagraphs().end());
  return {.width = 842, .height = 1191, .fontSize = 11, .paragraphs = paragraphs};
}

// The wide margin leaves 612 - 320 = 292 units. Seven characters of about 26 units each take 182,
// so the title stays on one line.
SamplePage chineseTitlePage() {
  return {.font = "Noto Serif CJK SC",
          .fontSize = 26,
          .breakAnywhere = true,
          .paragraphs = {"浅谈校长的魅力", "作者 王小明"},
          .margin = 160};
}

// The height has room for just one line: the baseline is at 4 + 20 = 24, within the limit of 30 -
// 4 = 26, and a second one at 53 would be dropped.
SamplePage chineseLine() {
  return {.width = 700,
          .height = 30,
          .font = "Noto Sans CJK SC",
          .fontSize = 20,
          .breakAnywhere = true,
          .paragraphs = {"我是中国人"},
          .margin = 4,
          .ink = {0.13, 0.13, 0.13},
          .transparentPaper = true};
}

// breakAnywhere stays false, so the text could only wrap at its blank. A second line would still
// fit, with its baseline at 80 + 58 = 138 against a limit of 140.
SamplePage koreanSign() {
  return {.width = 400,
          .height = 180,
          .font = "Noto Sans CJK KR",
          .fontSize = 40,
          .paragraphs = {"서울역 광장"},
          .margin = 40,
          .ink = {1, 1, 1},
          .paper = {0.05, 0.38, 0.25}};
}

SamplePage japanesePage() {
  return {.font = "Noto Sans CJK JP",
          .fontSize = 14,
          .breakAnywhere = true,
          .paragraphs = japaneseParagraphs()};
}

// Korean puts blanks between words, so this page wraps at them, unlike the Japanese and Chinese
// ones.
SamplePage koreanPage() {
  return {.font = "Noto Sans CJK KR", .fontSize = 14, .paragraphs = koreanParagraphs()};
}

SamplePage chinesePage() {
  return {.font = "Noto Sans CJK SC",
          .fontSize = 14,
          .breakAnywhere = true,
          .paragraphs = chineseParagraphs()};
}

void writePdf(const std::filesystem::path& path, const std::vector<SamplePage>& pages) {
  // Only the starting size, needed to create the surface; each page sets its own below.
  double width = pages.empty() ? 612 : pages.front().width;
  double height = pages.empty() ? 792 : pages.front().height;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  check(cairo_surface_status(surface), "cannot create the PDF");
  cairo_t* cr = cairo_create(surface);
  for (const auto& page : pages) {
    // The size has to be set before anything is drawn on the page. drawPage sets colour and font
    // afresh, so nothing carries over from the page before.
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    drawPage(cr, page);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so a write error may show only now. The status is
  // read after this and before the surface is destroyed.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  check(status, "cannot write the PDF");
}

// Pixel sizes are cut to whole numbers: 612 by 792 units at 2.1 give 1285 by 1663. Only ARGB32 has
// an alpha channel, and it starts out fully transparent.
void writePng(const std::filesystem::path& path, const SamplePage& page, double pixelsPerUnit) {
  cairo_surface_t* surface = cairo_image_surface_create(
      page.transparentPaper ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
      static_cast<int>(page.width * pixelsPerUnit), static_cast<int>(page.height * pixelsPerUnit));
  check(cairo_surface_status(surface), "cannot create the image");
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, pixelsPerUnit, pixelsPerUnit);
  drawPage(cr, page);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  check(status, "cannot write the PNG");
}

void writeEnlargedPng(const std::filesystem::path& path, const SamplePage& page,
                      double pixelsPerUnit, int factor) {
  // A temporary file beside the target, removed below once libvips is done with it.
  auto small = path.string() + ".small.png";
  writePng(small, page, pixelsPerUnit);
  if (VIPS_INIT("ocr-samples")) throw std::runtime_error("libvips cannot start");
  VipsImage* in = vips_image_new_from_file(small.c_str(), nullptr);
  VipsImage* out = nullptr;
  // Each step runs only if the one before it succeeded, so `out` may still be null afterwards.
  // libvips computes pixels as they are written, so the small file must stay until the write is
  // over.
  bool ok = in && !vips_zoom(in, &out, factor, factor, nullptr) &&
            !vips_image_write_to_file(out, path.c_str(), nullptr);
  if (out) g_object_unref(out);
  if (in) g_object_unref(in);
  std::filesystem::remove(small);
  if (!ok) throw std::runtime_error("cannot enlarge the PNG: " + std::string(vips_error_buffer()));
}

void writeBilevelPng(const std::filesystem::path& path, const SamplePage& page,
                     double pixelsPerUnit) {
  auto colour = path.string() + ".colour.png";
  writePng(colour, page, pixelsPerUnit);
  if (VIPS_INIT("ocr-samples")) throw std::runtime_error("libvips cannot start");
  VipsImage* in = vips_image_new_from_file(colour.c_str(), nullptr);
  VipsImage* grey = nullptr;
  // Reduced to one grey channel first, then stored at one bit per pixel.
  bool ok = in && !vips_colourspace(in, &grey, VIPS_INTERPRETATION_B_W, nullptr) &&
            !vips_pngsave(grey, path.c_str(), "bitdepth", 1, nullptr);
  if (grey) g_object_unref(grey);
  if (in) g_object_unref(in);
  std::filesystem::remove(colour);
  if (!ok)
    throw std::runtime_error("cannot write the bilevel PNG: " + std::string(vips_error_buffer()));
}

void writeBilevelPicturePdf(const std::filesystem::path& path, const SamplePage& page,
                            double pixelsPerUnit, int factor, double pixelsPerInch) {
  const int width = static_cast<int>(page.width * pixelsPerUnit);
  const int height = static_cast<int>(page.height * pixelsPerUnit);
  // This surface has no alpha and starts as zeros, which the threshold below reads as black, so
  // the page must paint its own paper.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  check(cairo_surface_status(surface), "cannot create the image");
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, pixelsPerUnit, pixelsPerUnit);
  drawPage(cr, page);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached them.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);

  // One row of the enlarged picture at a time, 1 for black as /DeviceGray
  // with /Decode [1 0] has it, run-length encoded: a run of up to 128 equal
  // bytes is two bytes, anything else is copied in pieces of up to 128.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * factor + 7) / 8;
  std::string encoded;
  std::vector<unsigned char> row(rowBytes);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    // Rows are `stride` bytes apart, which may be more than four bytes per pixel times the width.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = pixels[x];
      const int luminance = (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
      if (luminance >= 128) continue;
      // The highest bit is the leftmost pixel. With a factor of 3, pixel 2 covers bits 6 to 8:
      // 0x02 and 0x01 in the first byte, 0x80 in the second.
      for (std::size_t bit = std::size_t(x) * factor; bit < std::size_t(x + 1) * factor; ++bit)
        row[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    }
    std::string packed;
    for (std::size_t at = 0; at < rowBytes;) {
      std::size_t run = 1;
      while (at + run < rowBytes && run < 128 && row[at + run] == row[at]) ++run;
      if (run >= 2) {
        // Runs of 2 to 128 give length bytes 255 down to 129, and literals below give 0 to 127,
        // which leaves 128 free as the end mark. The row 00 00 00 80 40 becomes FE 00 01 80 40.
        packed += static_cast<char>(257 - run);
        packed += static_cast<char>(row[at]);
        at += run;
        continue;
      }
      std::size_t literal = 1;
      // A literal stops ahead of two equal bytes, so that the next round can pack them as a run.
      while (at + literal < rowBytes && literal < 128 &&
             !(at + literal + 1 < rowBytes && row[at + literal] == row[at + literal + 1]))
        ++literal;
      packed += static_cast<char>(literal - 1);
      packed.append(reinterpret_cast<const char*>(row.data() + at), literal);
      at += literal;
    }
    // Runs never cross rows, so the packed row can simply be repeated to enlarge the picture
    // downwards.
    for (int copy = 0; copy < factor; ++copy) encoded += packed;
  }
  cairo_surface_destroy(surface);
  encoded += static_cast<char>(128);  // end of data

  const long pictureWidth = long(width) * factor, pictureHeight = long(height) * factor;
  // Pixels to points: 6000 pixels at 600 per inch are 720 points.
  const std::string pageWidth = std::to_string(pictureWidth * 72.0 / pixelsPerInch);
  const std::string pageHeight = std::to_string(pictureHeight * 72.0 / pixelsPerInch);
  std::ofstream out(path, std::ios::binary);
  // The position in this list is the object number, so the order must match the references: pages
  // 2, page 3, contents 4, picture 5. The cm operator stretches the picture's unit square over the
  // page.
  out << pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pageWidth + " " + pageHeight +
          "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      stream("", pageWidth + " 0 0 " + pageHeight + " 0 0 cm /Im0 Do"),
      stream("/Type /XObject /Subtype /Image /Width " + std::to_string(pictureWidth) + " /Height " +
                 std::to_string(pictureHeight) +
                 " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter "
                 "/RunLengthDecode",
             encoded),
  });
  // Flushing here brings out a late write error, which the stream's destructor would swallow. A
  // file that could not be opened is caught here too.
  if (!out.flush()) throw std::runtime_error("cannot write the PDF");
}

// Keeps the paragraphs as given, without the line breaks wrap chose; characterErrorRate ignores
// those anyway.
std::string knownText(const SamplePage& page) {
  std::string text;
  for (const auto& p : page.paragraphs) {
    if (!text.empty()) text += "\n\n";
    text += p;
  }
  return text;
}

double characterErrorRate(std::string_view reading, std::string_view reference) {
  auto significant = [](std::string_view s) {
    std::u32string points = decode(s);
    // Only these three are dropped; another blank, such as U+3000, counts as a character.
    std::erase_if(points, [](char32_t c) { return c == U' ' || c == U'\n' || c == U'\t'; });
    return points;
  };
  std::u32string a = significant(reading);
  std::u32string b = significant(reference);
  // Avoids dividing by zero: against an empty reference, an empty reading scores 0 and any other
  // scores 1.
  if (b.empty()) return a.empty() ? 0 : 1;
  // One row of the distance table is enough. After round i, row[j] is the distance between the
  // first i characters of the reading and the first j of the reference.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  // "cat" against "cart" is one edit in four characters, 0.25. A reading much longer than the
  // reference can exceed 1: "abc" against "x" gives 3.
  return static_cast<double>(row[b.size()]) / static_cast<double>(b.size());
}

}  // namespace ocr_samples
