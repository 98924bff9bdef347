#include <gtest/gtest.h>

#include "platform/testing/subprocess.h"

namespace {

TEST(SpeechProgram, AnswersEveryCommandLineWithTheUsageDocument) {
  for (auto args : {std::vector<std::string>{}, {"status"}}) {
    auto r = testing_support::run(SPEECH_BIN, {.args = args});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out,
              "{\"error\":\"failed\",\"message\":\"usage: vessik-speech "
              "status|request|transcribe <file.wav> [--locale fr-FR]\"}\n");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
