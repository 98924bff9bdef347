/*
 * Tests the two functions that shape a contact, birthday and contactRecord, on values built in
 * place, so neither a contact store nor a permission is involved. The first test is a table of
 * date parts; the second compares a whole record as JSON text.
 */
#include "personal_data/contacts_export.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_environment.h"

namespace personal_data {
namespace {

using platform::contacts::DateComponents;

TEST(Birthday, Formats) {
  struct {
    const char* note;
    // Empty here means no birthday at all, which differs from a birthday whose year, month or day
    // is empty.
    std::optional<DateComponents> components;
    std::optional<std::string> expected;
  } cases[] = {
      {"full date", DateComponents{1984, 3, 7}, "1984-03-07"},
      {"three-digit year", DateComponents{987, 3, 7}, "0987-03-07"},
      {"no year", DateComponents{std::nullopt, 3, 7}, "--03-07"},
      {"year 1 counts as none", DateComponents{1, 3, 7}, "--03-07"},
      {"year 2 is a year", DateComponents{2, 3, 7}, "0002-03-07"},
      {"year 0", DateComponents{0, 12, 31}, "--12-31"},
      {"month without day", DateComponents{1984, 3, std::nullopt}, std::nullopt},
      {"day without month", DateComponents{1984, std::nullopt, 7}, std::nullopt},
      {"no birthday", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(birthday(c.components), c.expected) << c.note;
}

TEST(ContactRecord, JoinsAddressLinesAndLeavesOutAMissingBirthday) {
  // Fixes the locale before the formatter is built, as the expected address text is in English.
  // The other three variables are unset because they would take precedence over LANG.
  testing_support::ScopedEnvironment env({{"LANG", "en_US.UTF-8"},
                                          {"LANGUAGE", std::nullopt},
                                          {"LC_ALL", std::nullopt},
                                          {"LC_MESSAGES", std::nullopt}});
  platform::contacts::PostalAddressFormatter formatter;
  platform::contacts::Contact contact{
      .identifier = "u1",
      .organizationName = "Acme",
      .phoneNumbers = {"+1 555 0100", "+1 555 0101"},
      .postalAddresses = {{.street = "123 Main St",
                           .city = "Springfield",
                           .state = "IL",
                           .postalCode = "62701",
                           .country = "USA"}},
  };
  auto record = contactRecord(contact, formatter);
  // Sorted keys make the text independent of insertion order. A birthday would stand between
  // "addresses" and "emails", so the exact match also proves its absence. The country goes in as
  // "USA" and comes out as "United States", which is the formatter's wording.
  EXPECT_EQ(platform::json::write(record, platform::json::KeyOrder::sorted).value(),
            R"({"addresses":["123 Main St, Springfield, IL 62701, United States"],"emails":[],)"
            R"("family_name":"","given_name":"","id":"u1","name":"","organization":"Acme",)"
            R"("phones":["+1 555 0100","+1 555 0101"]})");
}

}  // namespace
}  // namespace personal_data
