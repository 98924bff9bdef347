/*
 * Checks the shape of a hundred generated ids, with their version and variant digits, and that no
 * two are equal.
 */
#include "platform/identity.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(Identity, UuidIsCanonicalUpperCaseVersion4AndFresh) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = platform::identity::randomUuid();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // A repeated id would leave the set smaller.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
