#include "personal_data/output.h"

#include <gtest/gtest.h>

#include <thread>

namespace personal_data {
namespace {

TEST(Endings, DocumentsAreSortedCompactJsonOrBracesWhenTheyCannotBe) {
  platform::json::Value value = {{"z", "a/b"}, {"a", true}, {"m", {"x", "y"}}};
  EXPECT_EQ(documentEnding(value).output, "{\"a\":true,\"m\":[\"x\",\"y\"],\"z\":\"a\\/b\"}");
  EXPECT_EQ(documentEnding(value).exitCode, 0);
  platform::json::Value invalid = {{"text", std::string("\xFF\xFE")}};
  EXPECT_EQ(documentEnding(invalid).output, "{}");
  EXPECT_EQ(notAuthorizedEnding().output, R"({"error":"not_authorized"})");
  EXPECT_EQ(notAuthorizedEnding().exitCode, 3);
}

TEST(Endings, AFailureIsOneLineOnStandardErrorAndNoDocument) {
  auto ending = failureEnding("request what? contacts or calendar", 2);
  EXPECT_EQ(ending.error, "request what? contacts or calendar\n");
  EXPECT_EQ(ending.output, "");
  EXPECT_EQ(ending.exitCode, 2);
}

TEST(BlockUntilDone, ReturnsOnceDoneIsCalled) {
  int bodies = 0;
  // Called synchronously inside the body.
  blockUntilDone([&](std::function<void()> done) {
    ++bodies;
    done();
  });
  // Called from another thread, possibly after the body has returned.
  std::thread other;
  blockUntilDone([&](std::function<void()> done) {
    ++bodies;
    other = std::thread([done] { done(); });
  });
  other.join();
  EXPECT_EQ(bodies, 2);
}

}  // namespace
}  // namespace personal_data
