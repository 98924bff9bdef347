#include "platform/speech_recognition/model_catalog.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform::speech_recognition {
namespace {

namespace fs = std::filesystem;

const fs::path packagedModels = "/usr/share/pocketsphinx/model";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allOf(std::string_view s, bool (*test)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), test);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

// The library's binary model definition: a magic word that also gives the
// byte order, a version, a free-text description, ten counts, the names of
// the context-independent phones, then tables whose sizes follow from the counts.
constexpr char binaryDefinitionMagic[] = "BMDF";
constexpr char swappedDefinitionMagic[] = "FDMB";

// The byte length a binary model definition needs, as its header declares
// it; none when the header itself is cut short or its counts make no sense.
std::optional<std::uint64_t> declaredDefinitionLength(std::istream& in) {
  char magic[4];
  if (!in.read(magic, 4)) return std::nullopt;
  bool swapped = std::memcmp(magic, swappedDefinitionMagic, 4) == 0;
  auto next = [&]() -> std::optional<std::int32_t> {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return std::nullopt;
    if (swapped) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    std::uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    return static_cast<std::int32_t>(v);
  };
  auto version = next();
  auto descriptionLength = next();
  if (!version || !descriptionLength || *descriptionLength < 0) return std::nullopt;
  if (!in.ignore(*descriptionLength) || in.gcount() != *descriptionLength) return std::nullopt;
  enum {
    ciPhones,
    phones,
    emitStates,
    ciSenones,
    senones,
    matrices,
    sequences,
    contexts,
    treeNodes,
    silence,
    countsInHeader
  };
  std::int64_t counts[countsInHeader];
  for (auto& count : counts) {
    auto value = next();
    if (!value || *value < 0) return std::nullopt;
    count = *value;
  }
  if (counts[ciPhones] == 0 || counts[phones] < counts[ciPhones] ||
      counts[silence] >= counts[ciPhones] || counts[ciSenones] > counts[senones]) {
    return std::nullopt;
  }
  std::uint64_t length = 12 + static_cast<std::uint64_t>(*descriptionLength) + 4 * countsInHeader;
  for (std::int64_t i = 0; i < counts[ciPhones]; ++i) {
    std::string name;
    if (!std::getline(in, name, '\0')) return std::nullopt;
    length += name.size() + 1;
  }
  length = (length + 3) / 4 * 4;
  auto n = [&](int which) { return static_cast<std::uint64_t>(counts[which]); };
  length += n(treeNodes) * 8 + n(phones) * 12;
  // Homogeneous sequences have one senone per emitting state; otherwise each
  // sequence has at least one, and a length byte.
  length += n(emitStates) > 0 ? n(sequences) * n(emitStates) * 2 : n(sequences) * 3;
  return length;
}

std::optional<std::string> definitionDamage(const fs::path& definition) {
  std::ifstream in(definition, std::ios::binary);
  if (!in)
    return "its model definition " + text::validText(definition.string()) + " cannot be read";
  char magic[4] = {};
  in.read(magic, 4);
  // Anything else is the text form, which the library reads line by line.
  if (std::memcmp(magic, binaryDefinitionMagic, 4) != 0 &&
      std::memcmp(magic, swappedDefinitionMagic, 4) != 0) {
    return std::nullopt;
  }
  in.seekg(0);
  auto declared = declaredDefinitionLength(in);
  std::error_code ec;
  auto actual = fs::file_size(definition, ec);
  if (!declared || ec || actual < *declared) {
    return "its model definition " + text::validText(definition.string()) +
           " is damaged or cut short";
  }
  return std::nullopt;
}

bool isReadable(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in && in.peek() != std::ifstream::traits_type::eof();
}

}  // namespace

std::optional<LanguageTag> languageTag(std::string_view identifier) {
  // ICU takes either separator, skips a script, and stops at an encoding or
  // a modifier; what it calls a language still has to look like one.
  std::string id(identifier);
  char language[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLanguage(id.c_str(), language, sizeof language, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length < 2 || length > 3 ||
      !allOf(language, isAsciiLetter)) {
    return std::nullopt;
  }
  LanguageTag tag{language, ""};
  status = U_ZERO_ERROR;
  uloc_getCountry(id.c_str(), country, sizeof country, &status);
  if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING) tag.region = country;
  return tag;
}

std::vector<InstalledModel> installedModels() {
  std::vector<InstalledModel> models;
  if (auto listed = platform::environment::variable("VESSIK_SPEECH_MODELS")) {
    for (const auto& entry : platform::files::pathList(*listed)) {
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
  for (const auto& model : models) {
    if (model.tag == *wanted) return model;
  }
  for (const auto& model : models) {
    if (model.tag.language == wanted->language) return model;
  }
  return std::nullopt;
}

std::expected<ModelFiles, std::string> modelFiles(const InstalledModel& model) {
  auto lacking = [&](std::string_view what) {
    return std::unexpected("the speech model in " + text::validText(model.directory.string()) +
                           " has no " + std::string(what));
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

std::optional<std::string> damage(const ModelFiles& files) {
  // The files without which the library cannot build an acoustic model; the
  // mixture weights come either as they are or in the compressed dump.
  for (const char* name : {"mdef", "means", "variances", "transition_matrices"}) {
    if (!isReadable(files.acousticModel / name)) {
      return "its acoustic model has no readable " + std::string(name);
    }
  }
  if (!isReadable(files.acousticModel / "mixture_weights") &&
      !isReadable(files.acousticModel / "sendump")) {
    return "its acoustic model has no readable mixture_weights or sendump";
  }
  if (!isReadable(files.languageModel)) return "its language model cannot be read";
  if (!isReadable(files.dictionary)) return "its pronunciation dictionary cannot be read";
  return definitionDamage(files.acousticModel / "mdef");
}

}  // namespace platform::speech_recognition
