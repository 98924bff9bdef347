/*
 * Checks what is kept of a request body and what the endpoint then takes from it. The first test
 * writes the kept value back as JSON, so that one string shows both what stayed and what was
 * dropped. The second goes on through chatRequest() to the turns and settings.
 */
#include "completion/chat_body.h"

#include <gtest/gtest.h>

#include <string>

namespace completion {
namespace {

using platform::json::KeyOrder;

// Sorted keys make the expected text independent of member order. The two failure words are not
// valid JSON, so neither can be mistaken for a kept body.
std::string selected(std::string_view text) {
  auto body = readChatBody(text);
  if (!body) return "refused";
  auto written = platform::json::write(*body, KeyOrder::sorted);
  return written ? *written : "unwritable";
}

// In the deep nesting case the outermost array is the message list and the next one an element
// kept empty for its type, so the remaining 99998 are passed over. The NUL case needs its explicit
// length, 15 bytes of JSON, the NUL and 8 more: without it the string would end at the NUL and be
// accepted.
TEST(ChatBody, KeepsOnlyWhatTheEndpointLooksAt) {
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  } cases[] = {
      {"the members used",
       R"({"model":"x","messages":[{"role":"user","content":"hi","name":"n"}],"temperature":0.5,"stream":true,"tools":[{"a":1}]})",
       R"({"messages":[{"content":"hi","role":"user"}],"stream":true,"temperature":0.5})"},
      {"content parts keep their text only",
       R"({"messages":[{"content":[{"type":"text","text":"a"},{"image_url":{"url":"u"}},"s",[1]]}]})",
       R"({"messages":[{"content":[{"text":"a"},{},"s",[]]}]})"},
      {"elements of messages that are not objects keep their type",
       R"({"messages":[[[[1]]],{"x":{}},"s",7,null]})", R"({"messages":[[],{},"s",7,null]})"},
      {"deep nesting where only the type counts",
       std::string(R"({"messages":)") + std::string(100000, '[') + std::string(100000, ']') + "}",
       R"({"messages":[[]]})"},
      {"an object where an array belongs",
       R"({"messages":{"role":"user"},"stream":{"a":[1]},"temperature":[2]})",
       R"({"messages":{},"stream":{},"temperature":[]})"},
      {"a repeated member, the later wins",
       R"({"stream":true,"stream":false,"messages":[],"messages":[{"role":"a","role":"b"}]})",
       R"({"messages":[{"role":"b"}],"stream":false})"},
      {"a top-level array keeps its type only", R"([{"messages":[]}])", "[]"},
      {"numbers and booleans as written", R"({"temperature":1,"stream":1.0,"messages":[]})",
       R"({"messages":[],"stream":1,"temperature":1})"},
      {"a scalar at the top", "5", "refused"},
      {"malformed", R"({"messages":[})", "refused"},
      {"text after the value", R"({"messages":[]} x)", "refused"},
      {"a NUL after the value", std::string("{\"messages\":[]}\0garbage", 24), "refused"},
      {"empty", "", "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(selected(c.text), c.kept) << c.name;
}

TEST(ChatBody, GivesTheRequestOfTheWholeBody) {
  auto request = chatRequest(readChatBody(
      R"({"messages":[{"role":"system","content":"s"},{"content":[{"text":"a"},{"text":"b"}]}],"temperature":true,"stream":1})"));
  // Stops here when there is no request, since the lines below dereference it.
  ASSERT_TRUE(request);
  ASSERT_EQ(request->turns.size(), 2u);
  EXPECT_EQ(request->turns[0].role, "system");
  EXPECT_EQ(request->turns[0].content, "s");
  // The second message names no role and counts as the user's.
  EXPECT_EQ(request->turns[1].role, "user");
  EXPECT_EQ(request->turns[1].content, "a\nb");
  EXPECT_EQ(request->temperature, 1.0);
  EXPECT_TRUE(request->stream);
  // One element that is not an object refuses the whole list.
  EXPECT_FALSE(chatRequest(readChatBody(R"({"messages":[{},"s"]})")));
  EXPECT_FALSE(chatRequest(readChatBody(R"({"message":[]})")));
}

}  // namespace
}  // namespace completion
