// vessik-speech as the host application sees it: a real process, its
// standard output and exit code, the real consent store, the real recognizer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/consent/info_plist.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wav.h"
#include "platform/testing/word_errors.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Env;
using testing_support::Sandbox;
using Args = std::vector<std::string>;
using testing_support::wordErrors;
using testing_support::wordsOf;

// The recordings and the model come from the installed pocketsphinx data, so tests that read them
// depend on those packages being present at exactly these paths.
const fs::path testData = "/usr/share/pocketsphinx/test/data";
const fs::path packagedModel = "/usr/share/pocketsphinx/model/en-us";
// Ends with the line feed because the tests compare the whole of standard output, not a trimmed
// line.
const std::string usage =
    R"({"error":"failed","message":"usage: vessik-speech status|request|transcribe <file.wav> [--locale fr-FR]"})"
    "\n";

// Runs the tool in a session of its own, without a terminal to ask on.
testing_support::RunResult speechTool(const Args& args, const Env& env,
                                      std::optional<std::string> workingDirectory = {}) {
  // With `--wait`, setsid stays until the tool ends and returns the tool's exit code as its own.
  // Without it, setsid may fork and return at once with 0, and the exit code checks would say
  // nothing about the tool.
  Args all{"--wait", SPEECH_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::run("/usr/bin/setsid",
                              {.args = all, .env = env, .workingDirectory = workingDirectory});
}

// A WAV file of 16 kHz mono 16-bit samples.
fs::path writeWav(const testing_support::TempDir& dir, const std::string& name,
                  const std::string& samples) {
  // `samples` holds raw bytes, two for each sample, so one second of sound is 32000 bytes.
  return dir.write(name, testing_support::monoWav(16000, samples));
}

// The transcript of a successful run: {"text":"..."} and a line feed.
std::string transcriptOf(const testing_support::RunResult& run) {
  // Cuts the text out by length and undoes no JSON escapes. For `{"text":"Go."}` and its line
  // feed, 15 characters less the prefix of 9 and the suffix of 3 leave the 3 of `Go.`.
  const std::string prefix = R"({"text":")", suffix = "\"}\n";
  // These are EXPECT and not ASSERT because the ASSERT macros return without a value, which a
  // function returning a string cannot do. A failed run is therefore recorded here and the caller
  // goes on with whatever text could be cut out.
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.err, "");
  if (!run.out.starts_with(prefix) || !run.out.ends_with(suffix)) return "";
  return run.out.substr(prefix.size(), run.out.size() - prefix.size() - suffix.size());
}

TEST(SpeechCommands, DispatchesOnTheFirstArgumentOnly) {
  struct Case {
    const char* note;
    Args args;
    std::string out;
    int exitCode;
  };
  // No row stores a decision, so these also fix the order of the checks: a missing path is
  // reported with code 2 before permission matters, while `a.wav`, which nobody created, gives
  // `not_authorized` and not a complaint about the file.
  const Case cases[] = {
      {"no arguments", {}, usage, 2},
      {"the option before the command", {"--locale", "fr-FR", "status"}, usage, 2},
      {"another letter case", {"STATUS"}, usage, 2},
      {"an unknown command", {"listen"}, usage, 2},
      {"an empty command", {""}, usage, 2},
      {"transcribe without a path, even without permission",
       {"transcribe"},
       R"({"error":"failed","message":"no file"})"
       "\n",
       2},
      {"a path before anything about permission",
       {"transcribe", "a.wav"},
       R"({"error":"not_authorized"})"
       "\n",
       3},
      {"status ignores what it does not read",
       {"status", "extra", "--locale", "fr-FR", "more"},
       R"({"available":false,"locale":"fr-FR","on_device":false,"permission":"not_determined"})"
       "\n",
       0},
  };
  for (const auto& c : cases) {
    // A new sandbox for each row keeps one run's consent store from influencing the next.
    Sandbox box;
    auto run = speechTool(c.args, box.env());
    EXPECT_EQ(run.out, c.out) << c.note;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.note;
    EXPECT_EQ(run.err, "") << c.note;
  }
}

TEST(SpeechCommands, ReportsTheStatusOfALocale) {
  struct Case {
    const char* note;
    Args args;
    Env env;
    std::string out;
  };
  // The rows leave out the final line feed, which the comparison below adds. Those without a
  // `--locale` value show where the locale comes from: LC_ALL or LANG, cut at the encoding, so
  // `en_IN.UTF-8` is reported as `en_IN`, and `en_US_POSIX` when LANG is unset.
  const Case cases[] = {
      {"an installed model",
       {"status", "--locale", "en-US"},
       {},
       R"({"available":true,"locale":"en-US","on_device":true,"permission":"authorized"})"},
      {"the identifier as given",
       {"status", "--locale", "en_US"},
       {},
       R"({"available":true,"locale":"en_US","on_device":true,"permission":"authorized"})"},
      {"no model for the language",
       {"status", "--locale", "fr-FR"},
       {},
       R"({"available":false,"locale":"fr-FR","on_device":false,"permission":"authorized"})"},
      {"no model for the region: one of the language, the locale as given",
       {"status", "--locale", "en-GB"},
       {},
       R"({"available":true,"locale":"en-GB","on_device":true,"permission":"authorized"})"},
      {"an Indian desktop",
       {"status"},
       {{"LANG", "en_IN.UTF-8"}},
       R"({"available":true,"locale":"en_IN","on_device":true,"permission":"authorized"})"},
      {"no locale at all",
       {"status", "--locale", "not a locale"},
       {},
       R"({"available":false,"locale":"not a locale","on_device":false,"permission":"authorized"})"},
      {"the option without a value takes the current locale",
       {"status", "--locale"},
       {{"LC_ALL", "fr_CA.UTF-8"}},
       R"({"available":false,"locale":"fr_CA","on_device":false,"permission":"authorized"})"},
      {"the current locale",
       {"status"},
       {},
       R"({"available":true,"locale":"en_US","on_device":true,"permission":"authorized"})"},
      {"no locale set",
       {"status"},
       {{"LANG", std::nullopt}},
       R"({"available":true,"locale":"en_US_POSIX","on_device":true,"permission":"authorized"})"},
      // Bytes that are not UTF-8 are reported as U+FFFD, so that the document can be written.
      {"an identifier that is not UTF-8",
       {"status", "--locale", "fr-\xFF"},
       {},
       "{\"available\":false,\"locale\":\"fr-\uFFFD\",\"on_device\":false,"
       "\"permission\":\"authorized\"}"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    // Permission is granted in every row, so only the locale and the model found for it can change
    // the document.
    box.decide("speech=authorized\n");
    Env env = box.env();
    // The row's variables are laid over the sandbox's own, replacing those of the same name; a
    // value of nullopt stands for a variable that is to be unset.
    for (const auto& [name, value] : c.env) env[name] = value;
    auto run = speechTool(c.args, env);
    EXPECT_EQ(run.out, c.out + "\n") << c.note;
    EXPECT_EQ(run.exitCode, 0) << c.note;
    EXPECT_EQ(run.err, "") << c.note;
  }
}

TEST(SpeechCommands, ReportsTheStoredPermission) {
  struct Case {
    const char* user;
    const char* policy;
    const char* word;
  };
  // The third row sets both stores against each other: the policy's `restricted` must win over the
  // user's `authorized`. The fourth makes sure the speech entry is found when it is not the first
  // line.
  const Case cases[] = {
      {"", "", "not_determined"},
      {"speech=denied\n", "", "denied"},
      {"speech=authorized\n", "speech=restricted\n", "restricted"},
      {"contacts=authorized\nspeech=authorized\n", "", "authorized"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.decide(c.user, c.policy);
    // Both commands run on the same box, `status` first, and must give the same document. In the
    // undecided row `request` has no terminal to ask on, so it too reports `not_determined` and
    // leaves the store empty.
    for (const char* command : {"status", "request"}) {
      auto run = speechTool({command, "--locale", "fr-FR"}, box.env());
      EXPECT_EQ(run.out, std::string(R"({"available":false,"locale":"fr-FR","on_device":false,)") +
                             R"("permission":")" + c.word + "\"}\n")
          << command << " " << c.user << c.policy;
      EXPECT_EQ(run.exitCode, 0);
      // Nothing decided is asked again, and nothing is written.
      EXPECT_EQ(box.decisions(), c.user);
    }
  }
}

TEST(SpeechCommands, RequestAsksOnTheTerminalAndReportsTheAnswer) {
  struct Case {
    const char* answer;
    const char* word;
  };
  const Case cases[] = {{"y\n", "authorized"}, {"n\n", "denied"}};
  for (const auto& c : cases) {
    // The box must be new for each answer: a decision stored by the first row would be reported in
    // the second without any question being asked.
    Sandbox box;
    // Started directly and not through speechTool(), whose new session would have no terminal. The
    // answer is supplied through the terminal, while standard output is captured apart from it and
    // must hold the JSON document alone.
    auto run = testing_support::run(SPEECH_BIN, {.args = {"request", "--locale", "fr-FR"},
                                                 .env = box.env(),
                                                 .terminal = testing_support::Terminal{c.answer}});
    EXPECT_EQ(run.out, std::string(R"({"available":false,"locale":"fr-FR","on_device":false,)") +
                           R"("permission":")" + c.word + "\"}\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    // The terminal turns each line feed into CR LF, hence the `\r\n`. The text is searched for,
    // not compared whole, so other terminal output around it does not matter.
    EXPECT_NE(run.terminal.find("\"Vessik\" would like to use speech recognition.\r\n"
                                "Vessik turns what you dictate into text with this Mac's own "
                                "speech recognition, on this computer only.\r\n"),
              std::string::npos)
        << run.terminal;
    // The answer has to outlast the process: `y` must leave `speech=authorized` in the store and
    // `n` must leave `speech=denied`.
    EXPECT_EQ(box.decisions(), std::string("speech=") + c.word + "\n");
  }
}

TEST(SpeechCommands, RequestWithNobodyToAskLeavesItUndetermined) {
  Sandbox box;
  // The session made by setsid has no controlling terminal, so `request` has to return without an
  // answer instead of blocking. That is no failure: the code stays 0 and the permission stays open
  // for a later request.
  auto run = speechTool({"request", "--locale", "fr-FR"}, box.env());
  EXPECT_EQ(
      run.out,
      R"({"available":false,"locale":"fr-FR","on_device":false,"permission":"not_determined"})"
      "\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

TEST(SpeechTranscription, ReportsEachFailureAsItsDocument) {
  Sandbox box;
  // 64000 zero bytes are 32000 samples of 16 bits, which is two seconds of silence at 16 kHz.
  auto silence = writeWav(box.dir, "silence.wav", std::string(2 * 32000, '\0'));
  auto missing = box.dir.path() / "missing.wav";
  auto notAudio = box.dir.write("notes.wav", "Minutes of the meeting, not a recording.\n");
  // A French model that is really the English one, and a German one that does not load.
  fs::create_directories(box.dir.path() / "models/fr-FR");
  // The links give fr-FR a complete model, so the row that passes `--locale fr-FR` before the path
  // can fail only on the file named `--locale`, not for want of a recognizer.
  for (const char* file : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"}) {
    fs::create_symlink(packagedModel / file, box.dir.path() / "models/fr-FR" / file);
  }
  box.dir.write("models/de-DE/am/mdef", "not a model definition\n");
  box.dir.write("models/de-DE/de.lm", "");
  box.dir.write("models/de-DE/de.dict", "");
  // Two model folders joined by a colon, each named after the locale it serves. No folder is made
  // for it-IT, which the row without a recognizer relies on.
  std::string models =
      (box.dir.path() / "models/fr-FR").string() + ":" + (box.dir.path() / "models/de-DE").string();

  struct Case {
    const char* note;
    const char* permissions;
    Args args;
    std::string out;
    int exitCode;
  };
  // In the raw strings `\"` is a literal backslash and quote, the JSON escape for the quotes
  // around the path. Paths are inserted as they are and get their slashes escaped in the loop
  // below.
  const Case cases[] = {
      {"permission never asked for",
       "",
       {"transcribe", silence.string()},
       R"({"error":"not_authorized"})",
       3},
      {"permission denied",
       "speech=denied\n",
       {"transcribe", silence.string()},
       R"({"error":"not_authorized"})",
       3},
      {"no recognizer for the locale",
       "speech=authorized\n",
       {"transcribe", silence.string(), "--locale", "it-IT"},
       R"({"error":"unavailable"})",
       3},
      {"a model that does not load",
       "speech=authorized\n",
       {"transcribe", silence.string(), "--locale", "de-DE"},
       R"({"error":"unavailable"})",
       3},
      {"a file that does not exist",
       "speech=authorized\n",
       {"transcribe", missing.string()},
       R"({"error":"failed","message":"The audio file \")" + missing.string() +
           R"(\" cannot be opened: No such file or directory"})",
       3},
      {"a file that is not audio",
       "speech=authorized\n",
       {"transcribe", notAudio.string()},
       R"({"error":"failed","message":"The audio file \")" + notAudio.string() +
           R"(\" cannot be decoded: Format not recognised"})",
       3},
      {"the option where the path belongs",
       "speech=authorized\n",
       {"transcribe", "--locale", "fr-FR", silence.string()},
       R"({"error":"failed","message":"The audio file \"--locale\" cannot be opened: No such file or directory"})",
       3},
      {"silence",
       "speech=authorized\n",
       {"transcribe", silence.string()},
       R"({"error":"no_speech"})",
       3},
  };
  for (const auto& c : cases) {
    // All rows share one sandbox and its files, so each row must set its own permissions before
    // the run; otherwise it would be judged by those of the row before.
    box.decide(c.permissions);
    Env env = box.env();
    env["VESSIK_SPEECH_MODELS"] = models;
    auto run = speechTool(c.args, env);
    // The solidus of a path is written escaped.
    std::string expected = c.out;
    // Moving on by 2 steps over the backslash and the slash just written. In `a/b` the slash at 1
    // becomes `\/` at 1 and 2, and the search resumes at 3; a smaller step would find the same
    // slash again and never end.
    for (std::size_t at = 0; (at = expected.find('/', at)) != std::string::npos; at += 2) {
      expected.replace(at, 1, "\\/");
    }
    EXPECT_EQ(run.out, expected + "\n") << c.note;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.note;
    EXPECT_EQ(run.err, "") << c.note;
  }
}

TEST(SpeechTranscription, TranscribesARecordingGivenByARelativePath) {
  Sandbox box;
  box.decide("speech=authorized\n");
  // The recording comes headerless; the tool reads files with a header.
  writeWav(box.dir, "goforward.wav", testing_support::contentsOf(testData / "goforward.raw"));
  // The bare file name can be found only because the tool is started with the sandbox folder as
  // its working directory.
  auto run = speechTool({"transcribe", "goforward.wav", "--locale", "en-US"}, box.env(),
                        box.dir.path().string());
  auto text = transcriptOf(run);
  auto reference = wordsOf("go forward ten meters");
  // One wrong, missing or extra word is tolerated among the four of the reference.
  EXPECT_LE(wordErrors(reference, wordsOf(text)), 1u) << text;
  // Sentences come punctuated.
  EXPECT_TRUE(text.ends_with(".")) << text;
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
}

TEST(SpeechTranscription, RecognisesTheCardsSetWithinItsErrorRate) {
  Sandbox box;
  box.decide("speech=authorized\n");
  std::ifstream transcription(testData / "cards/cards.transcription");
  std::size_t errors = 0, words = 0;
  std::string line;
  std::ostringstream report;
  while (std::getline(transcription, line)) {
    // "<s> ten of clubs  </s> (001)"
    auto id = line.substr(line.rfind('(') + 1, 3);
    // Drops the leading `<s>` and stops before `</s>`. In the example `</s>` begins at 18, so 15
    // characters from position 3 are kept, and they hold three reference words.
    auto reference = wordsOf(line.substr(3, line.find("</s>") - 3));
    auto run = speechTool({"transcribe", (testData / "cards" / (id + ".wav")).string()}, box.env());
    auto hypothesis = wordsOf(transcriptOf(run));
    // Errors and words are summed over the whole set and divided once at the end, so a longer card
    // name weighs more than a short one.
    errors += wordErrors(reference, hypothesis);
    words += reference.size();
    report << id << ": " << run.out;
  }
  // Guards the rate below: if the transcription file could not be read, the loop would not run and
  // `words` would be 0. With 21 words, the limit of 0.5 allows at most 10 errors.
  ASSERT_EQ(words, 21u);
  // The recordings are card names read for a grammar; the general language
  // model hears some of them differently ("four" as "for", "clubs" as "close").
  EXPECT_LE(static_cast<double>(errors) / words, 0.5) << report.str();
}

TEST(SpeechProgram, CarriesItsPropertyList) {
  // Reads the section from the executable on disk without running it. The ASSERT that follows has
  // to stop the test on failure, because everything after it dereferences `plist`.
  auto plist = platform::consent::elfSection(SPEECH_BIN, ".info_plist");
  ASSERT_TRUE(plist) << plist.error();
  EXPECT_TRUE(
      plist->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"));
  EXPECT_NE(plist->find("<!-- The host application's own property list carries the same sentence."),
            std::string::npos);
  using platform::consent::plistString;
  // `value_or("")` turns a missing key into a failed expectation. Only the ending of the
  // identifier is fixed here, not what comes before it.
  EXPECT_TRUE(plistString(*plist, "CFBundleIdentifier").value_or("").ends_with(".speech"));
  EXPECT_EQ(plistString(*plist, "CFBundleName"), "Vessik");
  EXPECT_EQ(plistString(*plist, "NSSpeechRecognitionUsageDescription"),
            "Vessik turns what you dictate into text with this Mac's own speech recognition, on "
            "this computer only.");
  // Gives a key's position in the text, so the comparisons check the order of the keys. A missing
  // key gives npos, the largest value, which would pass as the last one; the value checks above
  // are what catch that.
  auto at = [&](const char* key) { return plist->find(std::string("<key>") + key + "</key>"); };
  EXPECT_LT(at("CFBundleIdentifier"), at("CFBundleName"));
  EXPECT_LT(at("CFBundleName"), at("NSSpeechRecognitionUsageDescription"));
}

}  // namespace
