/*
 * Pins the exact text of a serialized result and how a run ends with it. Pages are recorded first;
 * resultEnding then turns the document into output, error text and exit code, which
 * platform::finish carries out.
 */
#include "ocr/result_document.h"

#include <gtest/gtest.h>

namespace ocr {
namespace {

TEST(ResultDocument, CarriesPageTextsInOneCompactString) {
  ResultDocument document;
  // The slash comes out as \/ and line feeds as \n, and the empty page 5 keeps its entry.
  document.recordPage(2, "first line\n\nafter a paragraph / \"quoted\"");
  document.recordPage(5, "");
  EXPECT_EQ(document.serialized(),
            "{\"engine\":\"vision\",\"pages\":[{\"page\":2,\"text\":\"first line\\n\\nafter a "
            "paragraph \\/ \\\"quoted\\\"\"},{\"page\":5,\"text\":\"\"}]}");
}

TEST(ResultDocument, ATextThatCannotBeWrittenFailsBeforeAnyOutput) {
  ResultDocument document;
  document.recordPage(1, "fine");
  // 0xFF occurs nowhere in UTF-8, so this one page makes the whole document fail, although page 1
  // could be written.
  document.recordPage(2, "\xff\xfe not UTF-8");
  auto text = document.serialized();
  ASSERT_FALSE(text.has_value());
  auto ending = resultEnding(document);
  EXPECT_EQ(ending.output, "");
  EXPECT_EQ(ending.error, "could not write the result: " + text.error() + "\n");
  EXPECT_EQ(ending.exitCode, 1);
  EXPECT_EXIT(platform::finish(ending), ::testing::ExitedWithCode(1),
              "^could not write the result: " + text.error() + "\n$");
}

TEST(ResultDocument, EndsWithTheDocumentAndExitCodeZero) {
  ResultDocument document;
  document.recordPage(1, "text");
  auto ending = resultEnding(document);
  EXPECT_EQ(ending.output, "{\"engine\":\"vision\",\"pages\":[{\"page\":1,\"text\":\"text\"}]}");
  EXPECT_EQ(ending.error, "");
  EXPECT_EQ(ending.exitCode, 0);
}

}  // namespace
}  // namespace ocr
