#include "ocr/result_document.h"

#include <gtest/gtest.h>

namespace ocr {
namespace {

TEST(ResultDocument, CarriesPageTextsInOneCompactString) {
  ResultDocument document;
  document.recordPage(2, "first line\n\nafter a paragraph / \"quoted\"");
  document.recordPage(5, "");
  EXPECT_EQ(document.serialized(),
            "{\"engine\":\"vision\",\"pages\":[{\"page\":2,\"text\":\"first line\\n\\nafter a "
            "paragraph \\/ \\\"quoted\\\"\"},{\"page\":5,\"text\":\"\"}]}");
}

TEST(ResultDocument, ATextThatCannotBeWrittenFailsBeforeAnyOutput) {
  ResultDocument document;
  document.recordPage(1, "fine");
  document.recordPage(2, "\xff\xfe not UTF-8");
  auto text = document.serialized();
  ASSERT_FALSE(text.has_value());
  EXPECT_EXIT(writeResult(document), ::testing::ExitedWithCode(1),
              "^could not write the result: " + text.error() + "\n$");
}

}  // namespace
}  // namespace ocr
