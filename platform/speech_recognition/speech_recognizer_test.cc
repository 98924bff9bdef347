#include "platform/speech_recognition/speech_recognizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "platform/speech_recognition/decoder.h"
#include "platform/speech_recognition/long_reading.h"
#include "platform/speech_recognition/model_catalog.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wav.h"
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
  EXPECT_EQ(*plain.final, "he was not until exposed young man");

  auto punctuated = recognise(english(), {.url = path, .addsPunctuation = true});
  EXPECT_EQ(punctuated.final, "He was not until exposed young man.");
  // A clip this short is one piece: its partial result is the final one.
  ASSERT_EQ(punctuated.partials.size(), 1u);
  EXPECT_EQ(punctuated.partials.front(), punctuated.final);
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

// A 16-bit mono WAV file of 16 kHz samples.
fs::path wavFile(const testing_support::TempDir& dir, const std::string& name,
                 const std::vector<std::int16_t>& samples) {
  return dir.write(name, testing_support::monoWav(
                             16000, std::string_view(reinterpret_cast<const char*>(samples.data()),
                                                     samples.size() * 2)));
}

TEST(SpeechRecognizer, RecognisesALongRecordingInPiecesAsWellAsInOne) {
  auto reading = speech_testing::reading();
  testing_support::TempDir dir;
  auto path = wavFile(dir, "reading.wav", reading.samples);
  // Partial results come from one decoder that takes the pieces in order;
  // without them the pieces are recognised at once, on as many cores as
  // there are. The pieces, and so the words, are the same.
  auto one = recognise(english(), {.url = path, .shouldReportPartialResults = true});
  auto many = recognise(english(), {.url = path, .shouldReportPartialResults = false});
  ASSERT_TRUE(one.final && many.final);
  EXPECT_EQ(*one.final, *many.final);
  ASSERT_FALSE(one.partials.empty());
  EXPECT_EQ(one.partials.back(), *one.final);
  // Every clip's words come, in the order read: 22% of the words are wrong
  // (measured), a few more are allowed.
  EXPECT_LT(wordErrorRate(reading.words, *many.final), 0.25) << *many.final;
}

// The LibriVox clips of the library's test data, each with what was read.
std::vector<std::pair<fs::path, std::string>> librivoxClips() {
  std::vector<std::pair<fs::path, std::string>> clips;
  std::ifstream in(testData / "librivox/transcription");
  for (std::string line; std::getline(in, line);) {
    // "<s> he was not an ill disposed young man </s> (sense_..._64kb-0880)"
    auto open = line.rfind('(');
    clips.emplace_back(
        testData / "librivox" / (line.substr(open + 1, line.size() - open - 2) + ".wav"),
        line.substr(4, line.find("</s>") - 4));
  }
  return clips;
}

TEST(SpeechRecognizer, RecognisesReadSpeechAndTelephoneLinesWithinTheirErrorRates) {
  // The clips as recorded, and as a telephone line carries them (8 kHz,
  // mu-law, without dither, which would change the words from run to run):
  // the band above 4 kHz is gone and the model, made for 16 kHz, hears less. The bounds are the
  // error rates measured (14 and 30 of the 71 words) with a margin of about four words.
  testing_support::TempDir dir;
  struct Case {
    const char* note;
    std::vector<std::string> soxOutput;  // empty: the clip as it is
    double bound;
  };
  const Case cases[] = {
      {"16 kHz", {}, 0.25},
      {"8 kHz mu-law", {"-r", "8000", "-e", "u-law"}, 0.48},
  };
  auto clips = librivoxClips();
  ASSERT_EQ(clips.size(), 5u);
  for (const auto& c : cases) {
    std::size_t errors = 0, words = 0;
    std::string heard;
    for (const auto& [clip, said] : clips) {
      auto path = clip;
      if (!c.soxOutput.empty()) {
        path = dir.path() / clip.filename();
        std::vector<std::string> args{"--no-dither", clip.string()};
        args.insert(args.end(), c.soxOutput.begin(), c.soxOutput.end());
        args.push_back(path.string());
        auto converted = testing_support::run("/usr/bin/sox", {.args = args});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
      }
      auto report = recognise(english(), {.url = path, .shouldReportPartialResults = false});
      ASSERT_TRUE(report.final) << c.note << ": " << clip;
      auto reference = testing_support::wordsOf(said);
      errors += testing_support::wordErrors(reference, testing_support::wordsOf(*report.final));
      words += reference.size();
      heard += *report.final + "\n";
    }
    ASSERT_EQ(words, 71u);
    EXPECT_LE(static_cast<double>(errors) / static_cast<double>(words), c.bound)
        << c.note << ": " << errors << " errors\n"
        << heard;
  }
}

TEST(Decoder, RunsWithTheModelsBatchMeansAndTheChosenSearch) {
  // The model's feat.params has the last word on the features (the library
  // reads it after the configuration it is given): it asks for means over
  // each whole utterance, which is why pieces are decoded whole.
  auto model = modelForLocale("en-US");
  ASSERT_TRUE(model);
  auto decoder = Decoder::load(*model);
  ASSERT_TRUE(decoder) << decoder.error();
  const std::pair<const char*, const char*> settings[] = {
      {"-cmn", "batch"},      {"-agc", "none"},         {"-lw", "6"},        {"-fwdflatlw", "7"},
      {"-bestpathlw", "8.5"}, {"-remove_noise", "yes"}, {"-wbeam", "1e-25"}, {"-maxhmmpf", "10000"},
  };
  for (const auto& [name, value] : settings) EXPECT_EQ((*decoder)->setting(name), value) << name;
  EXPECT_FALSE((*decoder)->setting("-no-such-setting"));
}

}  // namespace
