// How the command line's "--locale" is read.

#include <gtest/gtest.h>

#include "platform/parsing.h"

namespace {

TEST(LocaleOption, TakesTheArgumentAfterTheFirstOccurrence) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* note;
    Args arguments;
    // An empty string and nullopt are different results: the first means the name was followed by
    // an empty argument, the second that nothing followed it.
    std::optional<std::string> expected;
  };
  // In "whatever follows" the second "--locale" is itself the value, because the search does not
  // treat arguments that look like options specially.
  const Case cases[] = {
      {"after the command", {"status", "--locale", "fr-FR"}, "fr-FR"},
      {"before the command", {"--locale", "fr-FR", "status"}, "fr-FR"},
      {"the first of two", {"status", "--locale", "de-DE", "--locale", "fr-FR"}, "de-DE"},
      {"whatever follows", {"transcribe", "--locale", "--locale"}, "--locale"},
      {"even empty", {"status", "--locale", ""}, ""},
      {"the last argument", {"status", "--locale"}, std::nullopt},
      {"absent", {"status", "fr-FR"}, std::nullopt},
      {"compared exactly", {"status", "--Locale", "fr-FR", "--locale=fr-FR"}, std::nullopt},
      {"no arguments", {}, std::nullopt},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the note tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(platform::parsing::valueAfter(c.arguments, "--locale"), c.expected) << c.note;
}

}  // namespace
