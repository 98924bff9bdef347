#include "platform/speech_recognition/model_catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "platform/files.h"

namespace platform::speech_recognition {
namespace {

namespace fs = std::filesystem;

const fs::path packagedModels = "/usr/share/pocketsphinx/model";

bool allOf(std::string_view s, int (*test)(int)) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [&](char c) { return test(static_cast<unsigned char>(c)); });
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string uppered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The entries of `dir`, sorted by name so that the choice never depends on
// the order in which the file system lists them.
std::vector<fs::path> sortedEntries(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<InstalledModel> modelAt(const fs::path& dir) {
  if (!isDirectory(dir)) return std::nullopt;
  auto name = dir.filename().empty() ? dir.parent_path().filename() : dir.filename();
  auto tag = languageTag(name.string());
  if (!tag) return std::nullopt;
  return InstalledModel{*tag, dir};
}

bool endsWithAny(const std::string& name, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](std::string_view s) { return name.ends_with(s); });
}

}  // namespace

std::optional<LanguageTag> languageTag(std::string_view identifier) {
  // The encoding and modifier of a POSIX locale name say nothing about the language.
  identifier = identifier.substr(0, identifier.find_first_of(".@"));
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= identifier.size()) {
    auto end = identifier.find_first_of("-_", start);
    if (end == std::string_view::npos) end = identifier.size();
    parts.push_back(identifier.substr(start, end - start));
    start = end + 1;
  }
  if (parts[0].size() < 2 || parts[0].size() > 3 || !allOf(parts[0], std::isalpha)) {
    return std::nullopt;
  }
  LanguageTag tag{lowered(parts[0]), ""};
  std::size_t next = 1;
  if (next < parts.size() && parts[next].size() == 4 && allOf(parts[next], std::isalpha)) ++next;
  if (next < parts.size()) {
    auto part = parts[next];
    if ((part.size() == 2 && allOf(part, std::isalpha)) ||
        (part.size() == 3 && allOf(part, std::isdigit))) {
      tag.region = uppered(part);
    }
  }
  return tag;
}

std::vector<InstalledModel> installedModels() {
  std::vector<InstalledModel> models;
  if (const char* listed = std::getenv("VESSIK_SPEECH_MODELS")) {
    for (const auto& entry : platform::files::pathList(listed)) {
      if (auto model = modelAt(fs::path(entry))) models.push_back(*model);
    }
  }
  for (const auto& dir : sortedEntries(packagedModels)) {
    if (auto model = modelAt(dir)) models.push_back(*model);
  }
  return models;
}

std::optional<InstalledModel> modelForLocale(std::string_view identifier) {
  auto wanted = languageTag(identifier);
  if (!wanted) return std::nullopt;
  auto models = installedModels();
  std::optional<InstalledModel> sameLanguage;
  for (const auto& model : models) {
    if (model.tag == *wanted) return model;
    if (wanted->region.empty() && model.tag.language == wanted->language && !sameLanguage) {
      sameLanguage = model;
    }
  }
  return sameLanguage;
}

std::expected<ModelFiles, std::string> modelFiles(const InstalledModel& model) {
  auto lacking = [&](std::string_view what) {
    return std::unexpected("the speech model in " + model.directory.string() + " has no " +
                           std::string(what));
  };
  ModelFiles files;
  auto entries = sortedEntries(model.directory);
  if (isFile(model.directory / "mdef")) {
    files.acousticModel = model.directory;
  } else {
    for (const auto& entry : entries) {
      if (isFile(entry / "mdef")) {
        files.acousticModel = entry;
        break;
      }
    }
  }
  if (files.acousticModel.empty()) return lacking("acoustic model (a directory with mdef)");

  std::string stem = model.directory.filename().string();
  for (const auto& entry : entries) {
    std::string name = lowered(entry.filename().string());
    if (!isFile(entry) || name.find("phone") != std::string::npos) continue;
    if (!endsWithAny(name, {".lm.bin", ".lm", ".dmp"})) continue;
    if (files.languageModel.empty() || name.starts_with(lowered(stem) + ".")) {
      files.languageModel = entry;
    }
  }
  if (files.languageModel.empty()) return lacking("language model (*.lm.bin, *.lm or *.dmp)");

  for (const auto& entry : entries) {
    std::string name = lowered(entry.filename().string());
    if (isFile(entry) && endsWithAny(name, {".dict", ".dic"})) {
      files.dictionary = entry;
      break;
    }
  }
  if (files.dictionary.empty()) return lacking("pronunciation dictionary (*.dict or *.dic)");
  return files;
}

}  // namespace platform::speech_recognition
