// The built program on a Thunderbird user's profile (what Thunderbird 153
// wrote when it imported the cards and calendars of the fixture's input/),
// beside the same cards and calendars as files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path input = fs::path(THUNDERBIRD_FIXTURES) / "input";

struct Sandbox : testing_support::Sandbox {
  Sandbox() {
    timeZone = "Europe/Berlin";
    decide("contacts=authorized\ncalendar=authorized\n");
    fs::create_directories(dir.path() / "contacts");
    fs::create_directories(dir.path() / "calendars");
  }

  testing_support::RunResult runProgram(std::vector<std::string> args) const {
    testing_support::Env all = env();
    all["VESSIK_CONTACTS_PATH"] = (dir.path() / "contacts").string();
    all["VESSIK_CALENDARS_PATH"] = (dir.path() / "calendars").string();
    return testing_support::run(PERSONAL_DATA_BIN, {.args = std::move(args), .env = all});
  }

  json run(std::vector<std::string> args) const {
    auto r = runProgram(std::move(args));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);
  }
};

// The user's profile: ~/.thunderbird as Thunderbird left it.
struct ThunderbirdUser : Sandbox {
  fs::path root = dir.path() / "user" / ".thunderbird";

  ThunderbirdUser() {
    fs::create_directories(root);
    auto untar = testing_support::run(
        "/bin/tar",
        {.args = {"-xzf", THUNDERBIRD_FIXTURES "/profile.tar.gz", "-C", root.string()}});
    EXPECT_EQ(untar.exitCode, 0) << untar.err;
  }
};

// The same cards and calendars as the files they were imported from.
struct FilesUser : Sandbox {
  FilesUser() {
    for (const char* card : {"iphone.vcf", "android.vcf", "google.vcf", "nextcloud.vcf"}) {
      fs::copy_file(input / card, dir.path() / "contacts" / card);
    }
    for (auto [title, file] :
         {std::pair{"Home", "google.ics"}, {"Work", "outlook.ics"}, {"Holidays", "holidays.ics"}}) {
      fs::create_directories(dir.path() / "calendars" / title);
      fs::copy_file(input / file, dir.path() / "calendars" / title / file);
      dir.write(std::string("calendars/") + title + "/displayname", title);
    }
  }
};

// A document's records in a fixed order, for stores that list them in
// orders of their own.
json sorted(json records) {
  std::vector<json> all(records.begin(), records.end());
  std::sort(all.begin(), all.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  return json(all);
}

TEST(PersonalDataThunderbird, TheSameCardsGiveTheSameContacts) {
  json fromThunderbird = ThunderbirdUser().run({"contacts"})["contacts"];
  json fromFiles = FilesUser().run({"contacts"})["contacts"];
  // A card without a UID is named by its store: after its file there, by
  // the UID Thunderbird gave it here. A card with one keeps it.
  auto withoutNames = [](json records) {
    for (auto& r : records) {
      if (r["id"] != "6d5f1a5e-4b6a-4c1e-9a2e-6c0f2b1b9a11") r.erase("id");
    }
    return sorted(records);
  };
  ASSERT_EQ(fromThunderbird.size(), 7u);  // the collected addresses left out
  EXPECT_EQ(withoutNames(fromThunderbird), withoutNames(fromFiles));
}

TEST(PersonalDataThunderbird, TheSameCalendarsGiveTheSameEvents) {
  // Wide enough for the fixture's dates whenever the test runs.
  const std::vector<std::string> window{"events", "--past-days", "1500", "--future-days", "1500"};
  json fromThunderbird = ThunderbirdUser().run(window)["events"];
  json fromFiles = FilesUser().run(window)["events"];
  ASSERT_GT(fromThunderbird.size(), 100u);
  EXPECT_EQ(sorted(fromThunderbird), sorted(fromFiles));
}

// A profile cut short (a full disk, a copy that stopped half way).
TEST(PersonalDataThunderbird, ADamagedDatabaseIsAStoreError) {
  ThunderbirdUser user;
  for (const auto& entry : fs::recursive_directory_iterator(user.root)) {
    if (entry.path().filename() == "abook-1.sqlite" || entry.path().filename() == "local.sqlite") {
      fs::resize_file(entry.path(), 1000);
    }
  }
  auto contacts = user.runProgram({"contacts"});
  EXPECT_EQ(contacts.exitCode, 1);
  EXPECT_EQ(contacts.out, "");
  EXPECT_EQ(contacts.err,
            "contacts: cannot read address book \"Work\": database disk image is malformed\n");
  auto events = user.runProgram({"events"});
  EXPECT_EQ(events.exitCode, 1);
  EXPECT_EQ(events.err,
            "events: cannot read calendar \"Home\": database disk image is malformed\n");
}

}  // namespace
