#pragma once
// The speech models installed on this machine, and which one serves a locale.
//
// A model is a directory named after its language and region ("en-us",
// "fr_FR"). It holds the acoustic model (a directory with an "mdef" file, or
// those files themselves), a language model ("*.lm.bin", "*.lm" or "*.dmp";
// one named after the directory is preferred, phone models are skipped) and a
// pronunciation dictionary ("*.dict" or "*.dic").
//
// Models are looked up first in the directories listed in VESSIK_SPEECH_MODELS
// (colon-separated, each one model), then in the packaged ones under
// /usr/share/pocketsphinx/model. Nothing is cached: every lookup reads the
// directories afresh.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::speech_recognition {

struct LanguageTag {
  std::string language;  // lower case: "en"
  std::string region;    // upper case, or empty: "US"
  bool operator==(const LanguageTag&) const = default;
};

// The language and region of a locale identifier in either form ("en-US",
// "en_US", "en_US_POSIX", "zh-Hant-TW", "de_DE.UTF-8"); none when it does not
// start with a language code of two or three letters.
std::optional<LanguageTag> languageTag(std::string_view identifier);

struct InstalledModel {
  LanguageTag tag;
  std::filesystem::path directory;
};

// Every model directory whose name is a language tag, in lookup order.
std::vector<InstalledModel> installedModels();

// The model for a locale: the first with the same language and region, or
// else the first of the same language (en-GB and en are served by en-US).
// None when no model of the language is installed.
std::optional<InstalledModel> modelForLocale(std::string_view identifier);

struct ModelFiles {
  std::filesystem::path acousticModel;
  std::filesystem::path languageModel;
  std::filesystem::path dictionary;
};

// The files of a model, or a description naming the directory and what it lacks.
std::expected<ModelFiles, std::string> modelFiles(const InstalledModel& model);

// Why the files of a model cannot serve, or none when they can: the acoustic
// model holds every file the library needs, each readable, and its model
// definition is as long as its own header says. The library trusts that
// length and reads past the end of a shorter file. Reads headers only, never
// the model, so that asking whether a locale is served stays cheap.
std::optional<std::string> damage(const ModelFiles& files);

}  // namespace platform::speech_recognition
