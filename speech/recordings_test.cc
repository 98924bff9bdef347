// vessik-speech on recordings as users have them: spoken sentences in every
// format the reader knows, files cut short, files that come through a pipe,
// telephone audio, odd sample rates and names, and installed models that are
// damaged. The speech is made with espeak-ng and converted and cut with sox.
// Whatever the input, the tool ends with one JSON document, exit code 0, 2 or
// 3, and nothing on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/json.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wav.h"

namespace {

namespace fs = std::filesystem;
using testing_support::contentsOf;
using testing_support::Env;
using Args = std::vector<std::string>;

const fs::path packagedModel = "/usr/share/pocketsphinx/model/en-us";

void runOrFail(const std::string& program, const Args& args) {
  auto r = testing_support::run(program, {.args = args});
  ASSERT_EQ(r.exitCode, 0) << program << ": " << r.err;
}

// One folder of recordings and a consent store that allows speech recognition.
class Recordings : public testing::Test {
 protected:
  testing_support::Sandbox sandbox;
  const testing_support::TempDir& dir = sandbox.dir;

  void SetUp() override { sandbox.decide("speech=authorized\n"); }

  Env env() const { return sandbox.env(); }

  testing_support::RunResult speech(const Args& args, const Env& extra = {},
                                    const std::string& input = "") const {
    Env all = env();
    for (const auto& [name, value] : extra) all[name] = value;
    return testing_support::run(SPEECH_BIN, {.args = args, .env = all, .input = input});
  }

  // A spoken sentence at 16 kHz mono, converted by sox into `name`'s format
  // with the extra sox arguments (a rate, an encoding) given.
  fs::path spoken(const std::string& name, const Args& soxOutput = {}) const {
    auto voice = dir.path() / "voice.wav";
    if (!fs::exists(voice)) {
      runOrFail("/usr/bin/espeak-ng", {"-v", "en-us", "-s", "140", "-w", voice.string(),
                                       "Go forward ten meters, then turn left at the church."});
    }
    auto path = dir.path() / name;
    Args args{voice.string()};
    args.insert(args.end(), soxOutput.begin(), soxOutput.end());
    args.push_back(path.string());
    if (soxOutput.empty()) args.insert(args.end() - 1, {"-r", "16000"});
    runOrFail("/usr/bin/sox", args);
    return path;
  }

  // The first `fraction` of a file's bytes, as a download that stopped leaves it.
  fs::path cutShort(const fs::path& whole, double fraction) const {
    std::string bytes = contentsOf(whole);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    return dir.write("cut-" + whole.filename().string(), bytes);
  }
};

// The document of a run, checked for the shape every run must have.
platform::json::Value documentOf(const testing_support::RunResult& run) {
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.err, "") << "nothing on standard error";
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 2 || run.exitCode == 3) << run.exitCode;
  EXPECT_TRUE(run.out.ends_with("\n") && run.out.find('\n') == run.out.size() - 1) << run.out;
  auto document = platform::json::read(run.out);
  EXPECT_TRUE(document.has_value()) << run.out;
  return document.value_or(platform::json::Value::object());
}

std::string textOf(const testing_support::RunResult& run) {
  auto document = documentOf(run);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  return document.contains("text") ? document["text"].get<std::string>() : "";
}

std::size_t wordCount(const std::string& text) {
  std::istringstream in(text);
  return static_cast<std::size_t>(
      std::distance(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()));
}

const char* const formats[] = {"wav", "flac", "ogg", "mp3"};

TEST_F(Recordings, KeepsWhatACutShortFileHoldsInEveryFormat) {
  for (const char* format : formats) {
    auto whole = spoken(std::string("sentence.") + format);
    auto all = textOf(speech({"transcribe", whole.string(), "--locale", "en-US"}));
    ASSERT_GE(wordCount(all), 5u) << format << ": " << all;
    // Cut in the middle of the speech: the words before the cut remain.
    auto part = textOf(speech({"transcribe", cutShort(whole, 0.6).string(), "--locale", "en-US"}));
    EXPECT_GE(wordCount(part), 2u) << format << ": " << part;
    EXPECT_LT(wordCount(part), wordCount(all)) << format << ": " << part << " / " << all;
  }
}

TEST_F(Recordings, ReadsAFileThatComesThroughAPipe) {
  // FLAC needs to seek, and MP3 from a stream was misread.
  for (const char* format : {"flac", "mp3"}) {
    auto path = spoken(std::string("piped.") + format);
    auto fromFile = textOf(speech({"transcribe", path.string(), "--locale", "en-US"}));
    auto fromPipe =
        textOf(speech({"transcribe", "/dev/stdin", "--locale", "en-US"}, {}, contentsOf(path)));
    EXPECT_EQ(fromPipe, fromFile) << format;
  }
}

TEST_F(Recordings, TelephoneAudioGivesADocument) {
  // What a telephone line carries: 8 kHz, mu-law. The model is for 16 kHz
  // speech and most words are lost, but the tool still answers.
  auto call = spoken("call.wav", {"-r", "8000", "-e", "u-law"});
  auto run = speech({"transcribe", call.string(), "--locale", "en-US"});
  auto document = documentOf(run);
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.out;
  EXPECT_TRUE(document.contains(run.exitCode == 0 ? "text" : "error")) << run.out;
}

TEST_F(Recordings, RefusesARateTooLowForSpeechAtOnce) {
  // The samples of a real recording under a header that claims 63 Hz: they
  // would be stretched 254 times over.
  std::string samples = contentsOf(spoken("speech.wav")).substr(44);
  auto path = dir.write("63Hz.wav", testing_support::monoWav(63, samples));
  auto run = speech({"transcribe", path.string(), "--locale", "en-US"});
  auto document = documentOf(run);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(document["error"], "failed");
  EXPECT_EQ(document["message"], "The audio file \"" + path.string() +
                                     "\" cannot be used: its sample rate of 63 Hz is too low "
                                     "for speech (at least 2000 Hz)");
  // The lowest rate that is still taken.
  auto lowest = dir.write("2kHz.wav", testing_support::monoWav(2000, samples.substr(0, 8000)));
  auto taken = speech({"transcribe", lowest.string(), "--locale", "en-US"});
  documentOf(taken);
  EXPECT_EQ(taken.out.find("too low"), std::string::npos) << taken.out;
}

TEST_F(Recordings, QuotesBytesThatAreNotUtf8AsReplacementCharacters) {
  auto name = dir.write("caf\xE9 notes.wav", "Minutes of the meeting, not a recording.\n");
  auto run = speech({"transcribe", name.string(), "--locale", "en-US"});
  auto document = documentOf(run);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(document["message"], "The audio file \"" +
                                     (dir.path() / "caf\uFFFD notes.wav").string() +
                                     "\" cannot be decoded: Format not recognised");

  auto status = speech({"status", "--locale", "en-\xFF"});
  EXPECT_EQ(status.out,
            "{\"available\":true,\"locale\":\"en-\uFFFD\",\"on_device\":true,"
            "\"permission\":\"authorized\"}\n");
  EXPECT_EQ(status.exitCode, 0);
}

TEST_F(Recordings, KeepsTheMp3DecodersComplaintsOffStandardError) {
  // Every 97th byte after the first frames overwritten: the decoder finds
  // bad frames and headers, and says so on standard error unless kept quiet.
  std::string bytes = contentsOf(spoken("damaged.mp3"));
  std::mt19937 generator(5);
  for (std::size_t at = 3000; at < bytes.size(); at += 97) {
    bytes[at] = static_cast<char>(generator() & 0xff);
  }
  auto path = dir.write("damaged.mp3", bytes);
  auto run = speech({"transcribe", path.string(), "--locale", "en-US"});
  documentOf(run);
  EXPECT_NE(run.exitCode, 2) << run.out;
}

TEST_F(Recordings, EnglishFromAnyRegionIsTranscribed) {
  auto path = spoken("region.wav");
  auto american = textOf(speech({"transcribe", path.string(), "--locale", "en-US"}));
  for (const char* locale : {"en_GB.UTF-8", "en_IN.UTF-8"}) {
    auto run = speech({"transcribe", path.string()}, {{"LANG", locale}});
    EXPECT_EQ(textOf(run), american) << locale;
  }
}

TEST_F(Recordings, AWriteThatFailsIsNoSuccess) {
  auto run = testing_support::run(
      "/bin/sh",
      {.args = {"-c", std::string("exec \"$0\" status --locale en-US > /dev/full"), SPEECH_BIN},
       .env = env()});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "");
}

// A model folder like the packaged English one, its files linked, except the
// acoustic model's definition, which holds `definition`.
fs::path modelWithDefinition(const testing_support::TempDir& dir, const std::string& name,
                             const std::string& definition) {
  auto model = dir.path() / name;
  fs::create_directories(model / "am");
  for (const char* file : {"en-us.lm.bin", "cmudict-en-us.dict"}) {
    fs::create_symlink(packagedModel / file, model / file);
  }
  for (const auto& entry : fs::directory_iterator(packagedModel / "en-us")) {
    if (entry.path().filename() != "mdef") {
      fs::create_symlink(entry.path(), model / "am" / entry.path().filename());
    }
  }
  std::ofstream(model / "am/mdef", std::ios::binary) << definition;
  return model;
}

TEST_F(Recordings, ADamagedModelIsUnavailableNeverACrash) {
  std::string definition = contentsOf(packagedModel / "en-us/mdef");
  auto path = spoken("damaged-model.wav");
  for (std::size_t size : {std::size_t{100000}, std::size_t{1000000}}) {
    auto model = modelWithDefinition(dir, "cut-" + std::to_string(size) + "/de-DE",
                                     definition.substr(0, size));
    Env models{{"VESSIK_SPEECH_MODELS", model.string()}};
    auto status = speech({"status", "--locale", "de-DE"}, models);
    EXPECT_EQ(status.out,
              R"({"available":false,"locale":"de-DE","on_device":true,"permission":"authorized"})"
              "\n")
        << size;
    auto run = speech({"transcribe", path.string(), "--locale", "de-DE"}, models);
    EXPECT_EQ(run.out, "{\"error\":\"unavailable\"}\n") << size;
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.signal, 0);
  }
}

TEST_F(Recordings, AModelThatDoesNotLoadFailsTheTranscriptionNotTheStatus) {
  // Every file present and readable, but the definition is no definition:
  // only loading the model finds that out, and status does not load it.
  auto model = modelWithDefinition(dir, "garbled/de-DE", "not a model definition\n");
  Env models{{"VESSIK_SPEECH_MODELS", model.string()}};
  auto status = speech({"status", "--locale", "de-DE"}, models);
  EXPECT_EQ(status.out,
            R"({"available":true,"locale":"de-DE","on_device":true,"permission":"authorized"})"
            "\n");
  auto run = speech({"transcribe", spoken("garbled.wav").string(), "--locale", "de-DE"}, models);
  auto document = documentOf(run);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(document["error"], "failed");
  EXPECT_TRUE(document["message"].get<std::string>().starts_with(
      "the speech model in " + model.string() + " could not be loaded: "))
      << run.out;
}

}  // namespace
