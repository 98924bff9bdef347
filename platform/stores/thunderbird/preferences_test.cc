/*
 * Tests the preference reader through its public methods, from text to typed lookup. One test runs
 * a table of single statements, each into a fresh Preferences, so that a value cannot leak from
 * one case to the next. The other feeds good and broken lines together and checks what survives,
 * then reads a second text into the same object to check the search by prefix.
 */
#include "platform/stores/thunderbird/preferences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::stores::thunderbird {
namespace {

TEST(ThunderbirdPreferences, ReadsValuesAsThunderbirdWritesThem) {
  struct Case {
    const char* text;
    const char* name;
    std::optional<PreferenceValue> expected;  // none: the statement does not count
  } cases[] = {
      // What prefs.js holds: strings, integers, booleans.
      {R"(user_pref("a.name", "Home");)", "a.name", std::string("Home")},
      {R"(user_pref("a.size", 101);)", "a.size", std::int64_t{101}},
      {R"(user_pref("a.off", false);)", "a.off", false},
      {R"(user_pref("a.neg", -2147483648);)", "a.neg", std::int64_t{-2147483648LL}},
      {"user_pref('single', 'quoted');", "single", std::string("quoted")},
      // Escapes: quotes, backslashes, line ends, and characters of JavaScript.
      {R"(user_pref("e", "say \"hi\" \\ back");)", "e", std::string("say \"hi\" \\ back")},
      {R"(user_pref("e", "two\nlines\r");)", "e", std::string("two\nlines\r")},
      {R"(user_pref("e", "caf\u00e9 \x41");)", "e", std::string("caf\xC3\xA9 A")},
      {R"(user_pref("e", "\ud83d\ude00");)", "e", std::string("\xF0\x9F\x98\x80")},
      {"user_pref(\"e\", \"raw \xE5\xA4\xA7 UTF-8\");", "e", std::string("raw \xE5\xA4\xA7 UTF-8")},
      // The default files' forms, with comments and blanks anywhere.
      {"pref(\"d\", true);", "d", true},
      {"sticky_pref(\"d\", 1);", "d", std::int64_t{1}},
      {"pref(\"d\", 3, locked);", "d", std::int64_t{3}},
      {"// comment\n# also\n/* and\n this */ user_pref ( \"d\" ,\n 7 ) ;", "d", std::int64_t{7}},
      // Not values: beyond 32 bits, lone surrogates, a NUL escape, bare
      // words, code, a missing end.
      {R"(user_pref("n", 2147483648);)", "n", std::nullopt},
      {R"(user_pref("n", "\ud83d");)", "n", std::nullopt},
      {R"(user_pref("n", "\u0000");)", "n", std::nullopt},
      {R"(user_pref("n", yes);)", "n", std::nullopt},
      {R"(user_pref("n", 1 + 1);)", "n", std::nullopt},
      {R"(user_pref("n", eval("1"));)", "n", std::nullopt},
      {R"(user_pref("n", 1))", "n", std::nullopt},
      {R"(user_pref("n", "open)", "n", std::nullopt},
      {R"(user_pref("n", 1, evil);)", "n", std::nullopt},
  };
  for (const auto& c : cases) {
    Preferences p;
    p.read(c.text);
    SCOPED_TRACE(c.text);
    // A refused statement must leave no entry at all, not even its name with an empty value.
    if (!c.expected) {
      EXPECT_EQ(p.size(), 0u);
      continue;
    }
    // Stops the test here if the count is wrong. The kind held by the expected value then picks
    // the accessor, so a number stored as text fails too.
    ASSERT_EQ(p.size(), 1u);
    if (auto* s = std::get_if<std::string>(&*c.expected)) {
      EXPECT_EQ(p.text(c.name), *s);
    } else if (auto* n = std::get_if<std::int64_t>(&*c.expected)) {
      EXPECT_EQ(p.integer(c.name), *n);
    } else {
      EXPECT_EQ(p.boolean(c.name), std::get<bool>(*c.expected));
    }
  }
}

// Each broken line fails in its own way. "nonsense" is a bare word, skipped up to its semicolon;
// the garbage line has no semicolon, so its line end stops the skipping; the open string gives
// back its line end, so the statement for "c" on the next line is still read.
TEST(ThunderbirdPreferences, ABrokenStatementLosesOnlyItself) {
  Preferences p;
  p.read(
      "user_pref(\"a\", 1);\n"
      "user_pref(\"b\", nonsense);\n"
      "garbage without end\n"
      "user_pref(\"open\", \"no end\n"
      "user_pref(\"c\", \"x;y\");\n"
      "user_pref(\"a\", 2);\n");
  EXPECT_EQ(p.integer("a"), 2);  // the later statement replaces the earlier
  EXPECT_FALSE(p.integer("b"));
  // The semicolon inside the quotes belongs to the value, since only a failed statement is
  // searched for one.
  EXPECT_EQ(p.text("c"), "x;y");
  // Of the wrong kind, a value is not there.
  EXPECT_FALSE(p.text("a"));
  EXPECT_FALSE(p.boolean("a"));

  std::vector<std::string> names;
  // A second read adds to what is there, and two statements may share a line.
  p.read("user_pref(\"calendar.registry.x.name\", \"X\"); user_pref(\"calendar.list\", \"\");");
  p.eachWithPrefix("calendar.registry.",
                   [&](const std::string& name, const PreferenceValue&) { names.push_back(name); });
  // "calendar.list" sorts before the prefix "calendar.registry.", so the walk starts past it; "a"
  // and "c" are left out as well.
  EXPECT_EQ(names, std::vector<std::string>{"calendar.registry.x.name"});
}

}  // namespace
}  // namespace platform::stores::thunderbird
