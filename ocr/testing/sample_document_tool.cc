// Writes the sample pages with their known texts into a folder, for the
// benchmark and the demo: one PDF and one .txt per kind of page, a 50-page
// PDF of English prose, and with --pictures also a page to photograph
// (card.png), a typewritten page scanned bilevel at 300 dpi (typewritten.png)
// and an A3 sheet scanned at 600 dpi, in colour (a3-600dpi.png) and bilevel
// (a3-bilevel.png).
#include <fstream>
#include <iostream>
#include <string_view>

#include "ocr/testing/sample_documents.h"

int main(int argc, char** argv) {
  const bool pictures = argc == 3 && std::string_view(argv[2]) == "--pictures";
  if (argc != 2 && !pictures) {
    std::cerr << "usage: ocr-sample-documents FOLDER [--pictures]\n";
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::pair<const char*, ocr_samples::SamplePage> kinds[] = {
      {"english", ocr_samples::englishPage()}, {"two-columns", ocr_samples::twoColumnPage()},
      {"french", ocr_samples::frenchPage()},   {"japanese", ocr_samples::japanesePage()},
      {"korean", ocr_samples::koreanPage()},   {"chinese", ocr_samples::chinesePage()},
  };
  try {
    for (const auto& [name, page] : kinds) {
      ocr_samples::writePdf(folder / (std::string(name) + ".pdf"), {page});
      std::ofstream(folder / (std::string(name) + ".txt")) << ocr_samples::knownText(page) << "\n";
    }
    // Each page differs, so that every one is read afresh.
    std::vector<ocr_samples::SamplePage> many(50, ocr_samples::englishPage());
    for (std::size_t n = 0; n < many.size(); ++n)
      many[n].paragraphs.insert(many[n].paragraphs.begin(),
                                "Page " + std::to_string(n + 1) + " of the long report.");
    ocr_samples::writePdf(folder / "fifty-pages.pdf", many);
    if (!pictures) return 0;
    ocr_samples::writePng(folder / "card.png", ocr_samples::englishPage(), 2.1);
    std::ofstream(folder / "card.txt")
        << ocr_samples::knownText(ocr_samples::englishPage()) << "\n";
    auto typewritten = ocr_samples::englishPage();
    typewritten.font = "DejaVu Sans Mono";
    ocr_samples::writeBilevelPng(folder / "typewritten.png", typewritten, 300.0 / 72);
    std::ofstream(folder / "typewritten.txt") << ocr_samples::knownText(typewritten) << "\n";
    ocr_samples::writePng(folder / "a3-600dpi.png", ocr_samples::a3Page(), 600.0 / 72);
    std::ofstream(folder / "a3-600dpi.txt")
        << ocr_samples::knownText(ocr_samples::a3Page()) << "\n";
    ocr_samples::writeBilevelPng(folder / "a3-bilevel.png", ocr_samples::a3Page(), 600.0 / 72);
    std::ofstream(folder / "a3-bilevel.txt")
        << ocr_samples::knownText(ocr_samples::a3Page()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
