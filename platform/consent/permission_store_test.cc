/*
 * Runs the permission store against real files in temporary directories. Tables of cases cover how
 * a decision is read and where the files are looked for, and the tests between them cover writing:
 * which lines survive, the modes of what is created, the replacement by rename and the report of a
 * failure. The last test reaches the paths through readSettings, because the store itself takes
 * them as arguments and reads no environment.
 */
#include "platform/consent/permission_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/consent/settings.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::consent::Decision;
using platform::consent::readDecision;
using platform::consent::Service;
using platform::consent::StorePaths;
using platform::consent::writeDecision;

using testing_support::contentsOf;

// Each case gives the text of at most one user file and one policy file, and the decision expected
// for one service.
TEST(PermissionStore, ReadsTheDecisionOfEachService) {
  struct Case {
    const char* note;
    const char* user;    // the user's file, or nullptr for none
    const char* policy;  // the administrator's file, or nullptr for none
    Service service;
    Decision expected;
  };
  // A line that does not count must give the same result as no line, so those cases expect
  // notDetermined, or the user's own decision where the policy has nothing to say.
  const Case cases[] = {
      {"no files at all", nullptr, nullptr, Service::speech, Decision::notDetermined},
      {"a plain line", "speech=authorized\n", nullptr, Service::speech, Decision::authorized},
      {"blanks and a carriage return", "  speech = denied \r\n", nullptr, Service::speech,
       Decision::denied},
      {"no final newline", "contacts=denied", nullptr, Service::contacts, Decision::denied},
      {"another service's line", "contacts=authorized\n", nullptr, Service::speech,
       Decision::notDetermined},
      {"write only for the calendar", "calendar=write_only\n", nullptr, Service::calendar,
       Decision::writeOnly},
      {"write only means nothing for speech", "speech=write_only\n", nullptr, Service::speech,
       Decision::notDetermined},
      {"the last line wins", "speech=denied\nspeech=authorized\n", nullptr, Service::speech,
       Decision::authorized},
      {"an unknown word", "speech=yes\n", nullptr, Service::speech, Decision::notDetermined},
      {"names are case-sensitive", "Speech=authorized\n", nullptr, Service::speech,
       Decision::notDetermined},
      {"only the administrator restricts", "speech=restricted\n", nullptr, Service::speech,
       Decision::notDetermined},
      {"the administrator's restriction wins", "speech=authorized\n", "speech=restricted\n",
       Service::speech, Decision::restricted},
      {"the policy restricts only its service", "contacts=authorized\n", "speech=restricted\n",
       Service::contacts, Decision::authorized},
      {"the policy's other words are ignored", "speech=authorized\n", "speech=denied\n",
       Service::speech, Decision::authorized},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps the files of one from being read by the next.
    testing_support::TempDir dir;
    StorePaths paths{
        .user = dir.path() / "home/vessik/permissions",
        .policy = {dir.path() / "etc1/vessik/permissions", dir.path() / "etc2/vessik/permissions"}};
    // A null text writes no file, which is how the cases test a missing one.
    if (c.user) dir.write("home/vessik/permissions", c.user);
    // The second policy directory: a restriction counts wherever it is.
    if (c.policy) dir.write("etc2/vessik/permissions", c.policy);
    EXPECT_EQ(readDecision(paths, c.service), c.expected) << c.note;
  }
}

// The file mixes what the writer has to carry over: a comment, a CRLF line, a line without '=', a
// blank line and a tail without a newline. It also lists speech twice.
TEST(PermissionStore, KeepsEveryOtherLineWhenOneIsWritten) {
  testing_support::TempDir dir;
  auto user = dir.write("vessik/permissions",
                        "# decided on the old laptop\n"
                        "contacts = denied\r\n"
                        "speech=denied\n"
                        "not a setting\n"
                        "calendar=write_only\n"
                        "speech=authorized\n"
                        "\n"
                        "tail without newline");
  // The new speech line takes the place of the first old one, and the second disappears. Had it
  // stayed, it would decide what a reader sees, since the last valid line counts.
  ASSERT_TRUE(writeDecision(user, Service::speech, Decision::authorized));
  EXPECT_EQ(contentsOf(user),
            "# decided on the old laptop\n"
            "contacts = denied\r\n"
            "speech=authorized\n"
            "not a setting\n"
            "calendar=write_only\n"
            "\n"
            "tail without newline\n");
  // The contacts line is written with blanks and a carriage return, so this shows that such a line
  // is recognised and replaced. The calendar line must still read the same afterwards.
  ASSERT_TRUE(writeDecision(user, Service::contacts, Decision::authorized));
  EXPECT_EQ(readDecision({.user = user}, Service::contacts), Decision::authorized);
  EXPECT_EQ(readDecision({.user = user}, Service::calendar), Decision::writeOnly);
}

// Neither config nor vessik exists at first, so the write has to create two levels.
TEST(PermissionStore, CreatesAPrivateDirectoryAndFile) {
  testing_support::TempDir dir;
  auto user = dir.path() / "config/vessik/permissions";
  ASSERT_TRUE(writeDecision(user, Service::calendar, Decision::denied));
  EXPECT_EQ(contentsOf(user), "calendar=denied\n");
  struct stat st;
  ASSERT_EQ(stat(user.parent_path().c_str(), &st), 0);
  // Only the directory that holds the file is checked for 0700; the levels above it are created
  // with the usual permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(user.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PermissionStore, ReplacesTheFileInOneStep) {
  testing_support::TempDir dir;
  auto user = dir.write("vessik/permissions", "contacts=denied\n");
  // A second name for the old file shows whether it was rewritten in place.
  auto old = dir.path() / "old";
  // The link lies outside vessik, so it does not disturb the count of that directory's entries at
  // the end.
  ASSERT_EQ(link(user.c_str(), old.c_str()), 0);
  ASSERT_TRUE(writeDecision(user, Service::speech, Decision::denied));
  // Writing in place would have changed the text under both names, as they were one file.
  EXPECT_EQ(contentsOf(old), "contacts=denied\n");
  EXPECT_EQ(contentsOf(user), "contacts=denied\nspeech=denied\n");
  // Compares the files' identity, not their text: after the rename the two names lead to different
  // files.
  EXPECT_FALSE(fs::equivalent(user, old));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(user.parent_path()), fs::directory_iterator()), 1);
}

// A write that cannot succeed must say why and leave what is there alone.
TEST(PermissionStore, ReportsAStoreItCannotWrite) {
  testing_support::TempDir dir;
  // The directory's place is taken by a file.
  dir.write("config/vessik", "speech=denied\n");
  // Looking up a path below a regular file fails with ENOTDIR. That is not ENOENT, so the write
  // stops at its first step, before it creates anything, and the message says "cannot read".
  auto result = writeDecision(dir.path() / "config/vessik/permissions", Service::speech,
                              Decision::authorized);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot read " + (dir.path() / "config/vessik/permissions").string() +
                                ": Not a directory");
  EXPECT_EQ(contentsOf(dir.path() / "config/vessik"), "speech=denied\n");
}

// A null variable is unset and "" is set but empty; both must lead to the defaults.
TEST(PermissionStore, FindsItsFilesByTheBaseDirectoryRules) {
  struct Case {
    const char* note;
    const char* configHome;
    const char* configDirs;
    const char* home;
    std::string user;
    std::vector<std::string> policy;
  };
  // In "rel::/b" the relative and the empty entry drop out and /b remains. With "rel" alone
  // nothing remains, so the default directory steps in. The order of the policy files follows the
  // order of the entries.
  const Case cases[] = {
      {"both set",
       "/c",
       "/a:/b",
       "/h",
       "/c/vessik/permissions",
       {"/a/vessik/permissions", "/b/vessik/permissions"}},
      {"defaults",
       nullptr,
       nullptr,
       "/h",
       "/h/.config/vessik/permissions",
       {"/etc/xdg/vessik/permissions"}},
      {"empty values",
       "",
       "",
       "/h",
       "/h/.config/vessik/permissions",
       {"/etc/xdg/vessik/permissions"}},
      {"relative entries are ignored",
       "rel",
       "rel::/b",
       "/h",
       "/h/.config/vessik/permissions",
       {"/b/vessik/permissions"}},
      {"only relative entries",
       nullptr,
       "rel",
       "/h",
       "/h/.config/vessik/permissions",
       {"/etc/xdg/vessik/permissions"}},
  };
  // Keeps unset apart from empty: nullptr becomes none, while "" becomes a string without
  // characters.
  auto given = [](const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  for (const auto& c : cases) {
    // Must stay in scope until readSettings has run, because the variables are read at that call.
    testing_support::ScopedEnvironment env({{"XDG_CONFIG_HOME", given(c.configHome)},
                                            {"XDG_CONFIG_DIRS", given(c.configDirs)},
                                            {"HOME", given(c.home)}});
    auto paths = platform::consent::readSettings().store;
    EXPECT_EQ(paths.user, c.user) << c.note;
    // Turned into strings to compare with the table's.
    std::vector<std::string> policy(paths.policy.begin(), paths.policy.end());
    EXPECT_EQ(policy, c.policy) << c.note;
  }
}

}  // namespace
