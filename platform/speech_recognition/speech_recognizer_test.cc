/*
 * Checks the recognizer against recordings: which locales it exists for, how a broken model and
 * unusable audio are reported, when partial results come, and how well a long reading is
 * transcribed. Every recognition goes through recognise(), which turns the callback interface into
 * one blocking call and gathers what the callback received in a Report. The tests on real audio
 * use the recognizer held by english(), so its model is loaded once, while the broken-model test
 * makes its own. The long-reading test scores transcripts with wordErrorRate() instead of
 * comparing exact text.
 */
#include "platform/speech_recognition/speech_recognizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "platform/speech_recognition/long_reading.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/word_errors.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::speech_recognition;

const fs::path testData = "/usr/share/pocketsphinx/test/data";

struct Report {
  std::vector<std::string> partials;
  std::optional<std::string> final;
  std::optional<RecognitionError> error;
};

// Runs one recognition and waits for its final result or error.
Report recognise(const SpeechRecognizer& recognizer, URLRecognitionRequest request) {
  // The report and the promise are shared with the callback, which holds its own references and so
  // does not depend on this stack frame.
  auto report = std::make_shared<Report>();
  auto ended = std::make_shared<std::promise<void>>();
  recognizer.recognitionTask(
      request, [report, ended](const RecognitionResult* result, const RecognitionError* error) {
        if (error) {
          report->error = *error;
        } else if (result && result->isFinal) {
          report->final = result->bestTranscription.formattedString;
        } else if (result) {
          // A partial result returns before the promise is touched: set_value() may be called once
          // only, and a second call throws. Any other callback ends the wait.
          report->partials.push_back(result->bestTranscription.formattedString);
          return;
        }
        ended->set_value();
      });
  ended->get_future().wait();
  return *report;
}

// The model takes a moment to load: the tests share one recognizer.
const SpeechRecognizer& english() {
  static const SpeechRecognizer recognizer = *SpeechRecognizer::forLocale("en-US");
  return recognizer;
}

// Underscore, hyphen and bare language forms all find the English model.
TEST(SpeechRecognizer, ExistsOnlyForInstalledModels) {
  EXPECT_TRUE(SpeechRecognizer::forLocale("en_US"));
  EXPECT_TRUE(SpeechRecognizer::forLocale("en"));
  EXPECT_FALSE(SpeechRecognizer::forLocale("fr-FR"));
  EXPECT_FALSE(SpeechRecognizer::forLocale("no locale at all"));
  EXPECT_TRUE(english().isAvailable());
  EXPECT_TRUE(english().supportsOnDeviceRecognition());
}

TEST(SpeechRecognizer, IsUnavailableWhenItsModelDoesNotLoad) {
  testing_support::TempDir dir;
  // Every file in its place, but none of them a model.
  dir.write("de-DE/am/mdef", "not a model definition\n");
  dir.write("de-DE/de.lm", "not a language model\n");
  dir.write("de-DE/de.dict", "hallo HH A L OO\n");
  // The variable is set only while forLocale() looks for the model. Everything after the lambda
  // runs without it, so the error text below shows that the recognizer remembers its folder.
  auto recognizer = [&] {
    testing_support::ScopedEnvironment env(
        {{"VESSIK_SPEECH_MODELS", (dir.path() / "de-DE").string()}});
    return SpeechRecognizer::forLocale("de-DE");
  }();
  ASSERT_TRUE(recognizer);
  EXPECT_FALSE(recognizer->isAvailable());
  auto report = recognise(*recognizer, {.url = testData / "cards/001.wav"});
  // Stops the test here if no error came, since the next lines dereference it.
  ASSERT_TRUE(report.error);
  EXPECT_EQ(report.error->code, recognitionFailedCode);
  EXPECT_TRUE(report.error->localizedDescription.starts_with(
      "the speech model in " + (dir.path() / "de-DE").string() + " could not be loaded: "))
      << report.error->localizedDescription;
}

TEST(SpeechRecognizer, ReportsPartialResultsOnlyWhenAsked) {
  auto path = testData / "librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
  auto plain = recognise(english(), {.url = path, .shouldReportPartialResults = false});
  ASSERT_TRUE(plain.final) << (plain.error ? plain.error->localizedDescription : "");
  EXPECT_TRUE(plain.partials.empty());
  EXPECT_EQ(*plain.final, "he was not an illness those young man");

  // Partial results are not asked for here, yet are expected below, so they are on by default. An
  // empty `final` simply compares unequal to the text.
  auto punctuated = recognise(english(), {.url = path, .addsPunctuation = true});
  EXPECT_EQ(punctuated.final, "He was not an illness those young man.");
  // front() needs at least one partial. Only its first two characters are compared, and with the
  // unpunctuated text: it must begin with "he", in lower case, although the punctuated final
  // begins with "He".
  ASSERT_FALSE(punctuated.partials.empty());
  // Partial results grow towards the final one.
  EXPECT_TRUE(plain.final->starts_with(punctuated.partials.front().substr(0, 2)))
      << punctuated.partials.front();
}

TEST(SpeechRecognizer, ReportsAudioItCannotUseAsErrors) {
  testing_support::TempDir dir;
  auto text = dir.write("words.wav", "Words, not sounds.\n");
  // Never created, so opening it fails, while words.wav opens and fails only at decoding.
  auto missing = dir.path() / "missing.wav";
  struct Case {
    fs::path path;
    int code;
    std::string description;
  };
  const Case cases[] = {
      {missing, audioUnreadableCode,
       "The audio file \"" + missing.string() + "\" cannot be opened: No such file or directory"},
      {text, audioUnreadableCode,
       "The audio file \"" + text.string() + "\" cannot be decoded: Format not recognised"},
  };
  for (const auto& c : cases) {
    auto report = recognise(english(), {.url = c.path});
    ASSERT_TRUE(report.error) << c.path;
    EXPECT_EQ(report.error->code, c.code);
    EXPECT_EQ(report.error->localizedDescription, c.description);
  }
}

// The share of words substituted, inserted or left out.
double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  // With 10 reference words and 2 errors the rate is 0.2. Inserted words count too, so it can
  // exceed 1. The reference must hold at least one word, being the divisor.
  auto ref = testing_support::wordsOf(reference);
  return static_cast<double>(
             testing_support::wordErrors(ref, testing_support::wordsOf(hypothesis))) /
         static_cast<double>(ref.size());
}

TEST(SpeechRecognizer, RecognisesALongRecordingInPiecesAsWellAsInOne) {
  auto reading = speech_testing::reading();
  testing_support::TempDir dir;
  // These copy the integer's bytes as they lie in memory, which gives the order WAV needs on a
  // little-endian machine.
  auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string samples(reinterpret_cast<const char*>(reading.samples.data()),
                      reading.samples.size() * 2);
  // The data size in bytes. The RIFF size adds 36 for the header fields after it: 4 for "WAVE", 24
  // for the format chunk and 8 for the data chunk's head. One second of 16-bit mono at 16000 Hz is
  // 32000 bytes, giving 32036.
  auto size = static_cast<std::uint32_t>(samples.size());
  auto path = dir.write("reading.wav", "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) +
                                           le16(1) + le32(16000) + le32(32000) + le16(2) +
                                           le16(16) + "data" + le32(size) + samples);
  // Partial results need one decoder from start to end; without them the
  // recording is cut at its pauses, on as many cores as there are.
  auto whole = recognise(english(), {.url = path, .shouldReportPartialResults = true});
  auto pieces = recognise(english(), {.url = path, .shouldReportPartialResults = false});
  ASSERT_TRUE(whole.final && pieces.final);
  double one = wordErrorRate(reading.words, *whole.final);
  double many = wordErrorRate(reading.words, *pieces.final);
  // Cutting may cost one percentage point: if the whole scores 0.20, the pieces may reach 0.21.
  // The fixed limit after it still catches lost or reordered clips when both transcripts are poor.
  EXPECT_LE(many, one + 0.01) << *pieces.final << "\n" << *whole.final;
  // Every clip's words come, in the order read.
  EXPECT_LT(many, 0.35) << *pieces.final;
}

}  // namespace
