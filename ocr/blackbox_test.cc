#include <gtest/gtest.h>

#include "platform/testing/subprocess.h"

namespace {

TEST(OcrProgram, RefusesEveryCommandLineWithUsage) {
  for (auto args : {std::vector<std::string>{}, {"page.png"}}) {
    auto r = testing_support::run(OCR_BIN, {.args = args});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "usage: vessik-ocr <file.pdf | image> [--pages 1,3-5] [--languages auto | "
              "fr-FR,en-US] [--prefer ja]\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
