/*
 * Pins down how path settings are split, when the default folder applies, what counts as an
 * extension and which errors a failed read reports. The first three tests need only strings and
 * the environment; the last one writes a file into a temporary folder and reads it back.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"

namespace platform::files {
namespace {

TEST(PathList, KeepsTheNonEmptyEntriesInOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(pathList("/a:/b"), (List{"/a", "/b"}));
  // Leading, doubled and trailing colons make empty pieces, which are dropped; the relative entry
  // stays as written.
  EXPECT_EQ(pathList("::/a::b/c:"), (List{"/a", "b/c"}));
  EXPECT_EQ(pathList("/only"), (List{"/only"}));
  EXPECT_EQ(pathList(""), List{});
  EXPECT_EQ(pathList(":"), List{});
}

TEST(StoreFolders, AreTheListedPlacesOrTheDefaultInTheHomeFolder) {
  struct Case {
    const char* note;
    std::optional<std::string> listed, home;
    std::vector<std::string> paths;
    // Compared for each folder returned, so it has no effect in the cases that expect none.
    bool isDefault;
  } cases[] = {
      {"listed, in order", "/b::rel/a:", "/h", {"/b", "rel/a"}, false},
      {"a file named directly", "/h/all.vcf", "/h", {"/h/all.vcf"}, false},
      {"unset", std::nullopt, "/h", {"/h/.things"}, true},
      {"empty counts as unset", "", "/h", {"/h/.things"}, true},
      {"only separators list nothing", ":", "/h", {}, false},
      {"no home folder", std::nullopt, std::nullopt, {}, false},
      {"an empty home folder", std::nullopt, "", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // HOME is set or unset for each case too, so that the result does not depend on who runs the
    // test.
    testing_support::ScopedEnvironment env({{"VESSIK_TEST_PATH", c.listed}, {"HOME", c.home}});
    std::vector<std::string> paths;
    for (const auto& folder : storeFolders("VESSIK_TEST_PATH", ".things")) {
      paths.push_back(folder.path.string());
      EXPECT_EQ(folder.isDefault, c.isDefault);
    }
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(Extension, IsTheTextAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"scan.pdf", "pdf"},
      {"dir/Scan.PDF", "PDF"},
      {".pdf", "pdf"},                 // a name that is only an extension
      {"archive.tar.gz", "gz"},        //
      {"dir.d/README", ""},            // a dot in a folder's name does not count
      {"/", ""},                       //
      {"name.", ""},                   //
      {"b.png[0]", "png[0]"},          // characters after the dot are kept as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extensionOf(c.path), c.extension);
  }
  EXPECT_TRUE(hasExtension("Card.VCF", "vcf"));
  EXPECT_TRUE(hasExtension(".ics", "ics"));
  // Only the last dot counts, so the extension here is "bak".
  EXPECT_FALSE(hasExtension("card.vcf.bak", "vcf"));
  // Without a dot there is no extension, even when the whole name spells one.
  EXPECT_FALSE(hasExtension("vcf", "vcf"));
}

TEST(ReadWholeFile, ReadsEveryByteOrSaysWhy) {
  testing_support::TempDir dir;
  auto path = dir.path() / "data";
  // A little over three times the reader's buffer of 65536 bytes, so that several reads have to be
  // joined.
  std::string bytes(200000, '\0');
  // Steps of 7 pass through all 256 byte values before repeating, so zero bytes and line feeds
  // have to survive as well.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary) << bytes;
  // Fails on an error result too, since that equals no string.
  EXPECT_EQ(readWholeFile(path), bytes);

  auto missing = readWholeFile(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  auto folder = readWholeFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);

  // A path through a regular file fails even for root, which passes permission checks.
  auto through = readWholeFile(path / "inside");
  // Stops the test here, because error() may only be called on a result without a value.
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), std::errc::not_a_directory);
}

}  // namespace
}  // namespace platform::files
