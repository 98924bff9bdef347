/*
 * Pins down the exact text JSON values are written as, which values are refused, and which texts
 * are accepted when read. Written text is compared with literals or, for a string appended by
 * hand, with the output of the whole-value writer. The container skipper is driven by hand through
 * the events of one small document. Tests that loop over rows put the row's name or input in the
 * failure message.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

namespace {

using platform::json::KeyOrder;
using platform::json::read;
using platform::json::SkippedContainer;
using platform::json::Value;
using platform::json::write;

TEST(JsonWrite, Conventions) {
  struct Case {
    const char* what;
    Value value;
    const char* expected;
  } cases[] = {
      {"solidus is escaped", Value{{"u", "a/b"}}, R"({"u":"a\/b"})"},
      {"named control escapes", Value::array({"\b\f\n\r\t\"\\"}), R"(["\b\f\n\r\t\"\\"])"},
      {"other controls as \\u", Value::array({std::string("\x01\x1f", 2)}), R"(["\u0001\u001f"])"},
      {"NUL inside a string", Value::array({std::string("a\0b", 3)}), R"(["a\u0000b"])"},
      {"non-ASCII stays UTF-8", Value::array({"é日🇫🇷"}), "[\"é日🇫🇷\"]"},
      {"compact nesting", Value{{"a", Value::array({1, true, nullptr})}}, R"({"a":[1,true,null]})"},
      {"whole double has no fraction", Value::array({5.0, 0.7, -3}), "[5,0.7,-3]"},
      {"empty containers", Value{{"o", Value::object()}, {"a", Value::array()}},
       R"({"o":{},"a":[]})"},
  };
  for (const auto& c : cases) {
    auto text = write(c.value, KeyOrder::unordered);
    // The result must hold a value before it is dereferenced, so a refusal ends the test here,
    // while a mere difference in text lets the remaining rows run.
    ASSERT_TRUE(text.has_value()) << c.what;
    EXPECT_EQ(*text, c.expected) << c.what;
  }
}

TEST(JsonWrite, SortedModeSortsEveryObject) {
  // Keys stand out of order at both levels, so the two modes must give different texts. The sorted
  // one follows character codes, '_' (0x5F) before 'a' (0x61).
  Value v = {{"b", 1}, {"a", Value{{"z", 1}, {"y", 2}}}, {"_", 0}};
  EXPECT_EQ(*write(v, KeyOrder::sorted), R"({"_":0,"a":{"y":2,"z":1},"b":1})");
  EXPECT_EQ(*write(v, KeyOrder::unordered), R"({"b":1,"a":{"z":1,"y":2},"_":0})");
}

// A Value takes any bytes as a string, so bad UTF-8 shows up only on writing. C0 AF spells '/'
// (2F) in two bytes where one is enough, and ED A0 80 is the surrogate D800. Infinity has no JSON
// notation.
TEST(JsonWrite, RefusesWhatCannotBeWritten) {
  struct Case {
    const char* what;
    Value value;
  } cases[] = {
      {"truncated sequence", Value{{"k", "ok"}, {"bad", "\xC3"}}},
      {"stray continuation byte", Value::array({"a\x80"})},
      {"overlong encoding", Value::array({"\xC0\xAF"})},
      {"surrogate encoded in UTF-8", Value::array({"\xED\xA0\x80"})},
      {"invalid key", Value{{"\xFF", 1}}},
      {"not finite", Value::array({std::numeric_limits<double>::infinity()})},
  };
  for (const auto& c : cases) EXPECT_FALSE(write(c.value, KeyOrder::sorted).has_value()) << c.what;
}

// A string put in by hand is written exactly as write() writes it, and a
// string that write() refuses leaves the text as it was.
TEST(JsonWrite, AppendStringMatchesWrite) {
  const std::string strings[] = {"",      "a/b",  "\b\f\n\r\t\"\\", std::string("a\0\x1f", 3),
                                 "é日🇫🇷", "\xC3", "a\x80"};
  for (const auto& s : strings) {
    SCOPED_TRACE(s);
    std::string out = "x";
    bool appended = platform::json::appendString(out, s);
    auto whole = write(Value::array({s}), KeyOrder::unordered);
    EXPECT_EQ(appended, whole.has_value());
    // The array adds a bracket at each end, which substr strips: for a/b the whole is the 8
    // characters ["a\/b"], and the middle 6, quotes included, must follow the x.
    EXPECT_EQ(out, whole ? "x" + whole->substr(1, whole->size() - 2) : "x");
  }
}

TEST(JsonRead, TopLevelMustBeObjectOrArray) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true}, {"[1,2]", true}, {" [ ] ", true}, {"1", false}, {"\"s\"", false},
      {"true", false},      {"null", false}, {"", false},     {"{", false}, {R"({"a":1} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text).has_value(), c.ok) << c.text;
}

TEST(JsonRead, KeepsNumbersAndBooleansApart) {
  auto v = read(R"({"b":true,"i":1,"d":0.5,"s":"a\/b"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE((*v)["b"].is_boolean());
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_TRUE((*v)["d"].is_number_float());
  EXPECT_EQ((*v)["s"], "a/b");
}

TEST(JsonRead, ATextWithANulIsNotJson) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The s suffix keeps each literal's full length; built from a plain char pointer, the string
    // would end at its first NUL.
    std::string text;
  } cases[] = {
      {"after the value", "{\"messages\":[]}\0garbage"s},
      {"right after the value", "{}\0"s},
      {"before the value", "\0{\"messages\":[]}"s},
      {"inside a string", "[\"a\0b\"]"s},
  };
  for (const auto& c : cases) {
    auto v = read(c.text);
    ASSERT_FALSE(v.has_value()) << c.name;
    EXPECT_EQ(v.error(), "a NUL byte is not JSON") << c.name;
  }
}

// The events of {"kept":[1,{"a":[]}],"b":2} with the first container
// passed over: everything up to its own close lies within it.
TEST(JsonSkippedContainer, PassesOverOneContainerWithWhatItHolds) {
  // After begin() one container is open; the { and [ make it three, so it takes three closes to
  // leave, and inside() still holds after the second.
  SkippedContainer skipped;
  EXPECT_FALSE(skipped.inside());
  EXPECT_FALSE(skipped.opens());  // the top-level object is the reader's
  EXPECT_FALSE(skipped.opens());  // so is "kept"'s array, which it passes over:
  skipped.begin();
  EXPECT_TRUE(skipped.inside());  // 1
  EXPECT_TRUE(skipped.opens());   // {
  EXPECT_TRUE(skipped.inside());  // "a"
  EXPECT_TRUE(skipped.opens());   // [
  EXPECT_TRUE(skipped.closes());  // ]
  EXPECT_TRUE(skipped.closes());  // }
  EXPECT_TRUE(skipped.inside());
  EXPECT_TRUE(skipped.closes());   // the array passed over
  EXPECT_FALSE(skipped.inside());  // "b" and 2 are the reader's again
  EXPECT_FALSE(skipped.closes());  // and so is the top-level object's close
}

TEST(JsonRead, ErrorHasADescription) {
  auto v = read("{\"a\":");
  ASSERT_FALSE(v.has_value());
  EXPECT_FALSE(v.error().empty());
}

}  // namespace
