/*
 * Checks the catalog against real directories: the tag parser on its own, then the lookup by
 * locale, the choice of files and the check for damage, where the later tests feed on the results
 * of the earlier calls. Expected values come from the packaged English model, which must be
 * installed, and from temporary directories put ahead of it through VESSIK_SPEECH_MODELS. Because
 * lookups read the directories again, a test can add files between two calls.
 */
#include "platform/speech_recognition/model_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::speech_recognition::damage;
using platform::speech_recognition::languageTag;
using platform::speech_recognition::LanguageTag;
using platform::speech_recognition::modelFiles;
using platform::speech_recognition::modelForLocale;
using testing_support::ScopedEnvironment;

const fs::path packaged = "/usr/share/pocketsphinx/model/en-us";

TEST(LanguageTag, ReadsLanguageAndRegionFromEitherForm) {
  struct Case {
    const char* identifier;
    std::optional<LanguageTag> expected;
  };
  const Case cases[] = {
      {"en-US", LanguageTag{"en", "US"}},
      {"en_US", LanguageTag{"en", "US"}},
      {"en", LanguageTag{"en", ""}},
      {"EN-us", LanguageTag{"en", "US"}},
      {"en_US_POSIX", LanguageTag{"en", "US"}},       // the current locale when none is set
      {"de_DE.UTF-8@euro", LanguageTag{"de", "DE"}},  // encoding and modifier
      {"zh-Hant-TW", LanguageTag{"zh", "TW"}},        // a script before the region
      {"es-419", LanguageTag{"es", "419"}},           // a numeric region
      {"fil-PH", LanguageTag{"fil", "PH"}},
      {"en-cockney", LanguageTag{"en", ""}},  // a variant is no region
      {"", std::nullopt},
      {"x", std::nullopt},
      {"e1-US", std::nullopt},
      {"klingon", std::nullopt},
      {"-US", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(languageTag(c.identifier), c.expected) << c.identifier;
}

TEST(ModelCatalog, FindsTheModelOfALocale) {
  testing_support::TempDir dir;
  fs::create_directories(dir.path() / "fr-FR");
  fs::create_directories(dir.path() / "en_GB");
  fs::create_directories(dir.path() / "not-a-model-name");
  // Besides two usable models the list holds an empty entry (between the two colons), a path that
  // does not exist and a directory that no case asks for. None of them may stop the lookup or turn
  // up as a result.
  ScopedEnvironment models(
      {{"VESSIK_SPEECH_MODELS",
        (dir.path() / "fr-FR").string() + "::" + (dir.path() / "en_GB/").string() + ":" +
            (dir.path() / "missing").string() + ":" + (dir.path() / "not-a-model-name").string()}});
  struct Case {
    const char* identifier;
    std::optional<fs::path> expected;
  };
  // An exact region wins over an earlier entry: en-US passes over en_GB, which is listed first,
  // and reaches the packaged model, while en-IN has no match of its own and takes en_GB. The
  // expected paths keep the trailing slash because path comparison goes element by element, so
  // en_GB/ is not equal to en_GB.
  const Case cases[] = {
      {"en-US", packaged},
      {"en_US", packaged},
      {"en_US_POSIX", packaged},
      {"fr-FR", dir.path() / "fr-FR"},
      {"fr", dir.path() / "fr-FR"},
      {"fr-CA", dir.path() / "fr-FR"},  // no model for the region: one of the language
      {"en-GB", dir.path() / "en_GB/"},
      {"en", dir.path() / "en_GB/"},  // the first of the language in lookup order
      {"en_AU.UTF-8", dir.path() / "en_GB/"},
      {"en-IN", dir.path() / "en_GB/"},
      {"en_IE", dir.path() / "en_GB/"},
      {"de-DE", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto model = modelForLocale(c.identifier);
    EXPECT_EQ(model ? std::optional(model->directory) : std::nullopt, c.expected) << c.identifier;
  }
}

TEST(ModelCatalog, PicksTheFilesOfAModel) {
  // Relies on the surrounding environment listing no English model, as the variable is set only
  // further down.
  auto packagedModel = modelForLocale("en");
  ASSERT_TRUE(packagedModel);
  auto files = modelFiles(*packagedModel);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(files->acousticModel, packaged / "en-us");
  EXPECT_EQ(files->languageModel, packaged / "en-us.lm.bin");  // not the phone model
  EXPECT_EQ(files->dictionary, packaged / "cmudict-en-us.dict");

  testing_support::TempDir dir;
  auto model = dir.path() / "de-DE";
  ScopedEnvironment models({{"VESSIK_SPEECH_MODELS", model.string()}});
  struct Step {
    const char* add;  // the file added before the lookup
    const char* lacks;
  };
  // The files pile up from step to step, and the error names the first thing still lacking, in the
  // order acoustic model, language model, dictionary. The phone model therefore leaves the error
  // of the step before it unchanged.
  const Step steps[] = {
      {"notes.txt", "acoustic model (a directory with mdef)"},
      {"am/mdef", "language model (*.lm.bin, *.lm or *.dmp)"},
      {"de-phone.lm.bin", "language model (*.lm.bin, *.lm or *.dmp)"},
      {"de.lm", "pronunciation dictionary (*.dict or *.dic)"},
  };
  for (const auto& step : steps) {
    // Empty contents are enough, since the files are chosen by name.
    dir.write(std::string("de-DE/") + step.add, "");
    auto found = modelFiles(*modelForLocale("de-DE"));
    ASSERT_FALSE(found) << step.add;
    EXPECT_EQ(found.error(), "the speech model in " + model.string() + " has no " + step.lacks);
  }
  dir.write("de-DE/de.dic", "");
  // The phone model and de.lm are still there from the steps above, so this file has to win over
  // both by bearing the directory's name.
  dir.write("de-DE/de-DE.lm.bin", "");
  auto complete = modelFiles(*modelForLocale("de-DE"));
  ASSERT_TRUE(complete) << complete.error();
  EXPECT_EQ(complete->acousticModel, model / "am");
  EXPECT_EQ(complete->languageModel, model / "de-DE.lm.bin");
  EXPECT_EQ(complete->dictionary, model / "de.dic");
}

TEST(ModelCatalog, TellsADamagedModelFromAWholeOne) {
  auto files = modelFiles(*modelForLocale("en-US"));
  ASSERT_TRUE(files) << files.error();
  // The unchanged model must pass first; otherwise damage found in a variant could not be put down
  // to its one changed file.
  EXPECT_EQ(damage(*files), std::nullopt);

  std::ifstream in(files->acousticModel / "mdef", std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string definition = whole.str();
  testing_support::TempDir dir;
  // The packaged acoustic model with one file changed, or left out.
  auto variant = [&](const std::string& name, const char* file,
                     std::optional<std::string> contents) {
    auto am = dir.path() / name;
    fs::create_directories(am);
    for (const auto& entry : fs::directory_iterator(files->acousticModel)) {
      // The changed file must not be linked, or the write below would go through the link to the
      // packaged model.
      if (entry.path().filename() != file)
        fs::create_symlink(entry.path(), am / entry.path().filename());
    }
    // None leaves the file missing, whereas an empty string creates a file of no length.
    if (contents) dir.write(name + "/" + file, *contents);
    auto changed = *files;
    changed.acousticModel = am;
    return damage(changed);
  };
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> contents;  // none: the file is missing
    std::optional<std::string> damage;    // with the folder in place of "AM"
  };
  const std::string cut = "its model definition AM/mdef is damaged or cut short";
  // Each name is also the variant's folder, so it must be unique: creating a link that already
  // exists throws. The bytes 0xff read as -1 in signed integers, which makes the counts negative.
  // Extra bytes at the end are accepted, as only a file shorter than its header says is damaged.
  const Case cases[] = {
      {"cut-100000", "mdef", definition.substr(0, 100000), cut},
      {"cut-1000000", "mdef", definition.substr(0, 1000000), cut},
      {"cut-in-the-header", "mdef", definition.substr(0, 1100), cut},
      {"cut-in-the-magic", "mdef", definition.substr(0, 3),
       std::nullopt},  // the text form's business
      {"counts-negative", "mdef", definition.substr(0, 1064) + std::string(40, '\xff'), cut},
      {"whole-with-more", "mdef", definition + "trailing", std::nullopt},
      {"text-form", "mdef", "0.3\n42 n_base\n", std::nullopt},
      {"empty", "mdef", "", "its acoustic model has no readable mdef"},
      {"no-means", "means", std::nullopt, "its acoustic model has no readable means"},
      {"no-weights", "sendump", std::nullopt,
       "its acoustic model has no readable mixture_weights or sendump"},
  };
  for (const auto& c : cases) {
    auto found = variant(c.name, c.file, c.contents);
    std::optional<std::string> expected = c.damage;
    if (expected) {
      // Only messages with a path contain the placeholder; for the first case AM/mdef becomes the
      // temporary folder followed by cut-100000/mdef.
      if (auto at = expected->find("AM"); at != std::string::npos) {
        expected->replace(at, 2, (dir.path() / c.name).string());
      }
    }
    EXPECT_EQ(found, expected) << c.name;
  }
}

}  // namespace
