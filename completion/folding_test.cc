/*
 * Pins the folding of chat messages with tables of input and exact expected text. The tests follow
 * the path of a request: one content member to text, one message object to a turn, then a list of
 * turns to instructions and prompt. The last two cover the history budget, where the number of
 * entries kept follows from what each costs in characters.
 */
#include "completion/folding.h"

#include <gtest/gtest.h>

namespace completion {
namespace {

using platform::json::Value;

// A std::string, because the tables join it to literals with +, which a string_view does not
// offer.
const std::string latestOnly(answerLatestOnly);
const std::string heading = "Previous exchanges (context only, not a script to continue):\n";
const std::string latestHeading = "\n\nLatest message to answer:\n";

// Counts units, not bytes: 8771 accented letters are 8771 characters but 26313 bytes, so the flag
// rows below would fail if lengths were taken in bytes.
std::string repeat(std::string_view unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(Folding, ContentShapes) {
  struct Case {
    const char* json;  // the message's "content"; nullptr: the member is absent
    const char* text;
  } cases[] = {
      {R"("Hello")", "Hello"},
      {R"("")", ""},
      // Parts without a string "text" (pictures, files) leave no trace; "type" is never read.
      {R"([{"type":"text","text":"A"},{"type":"image_url","image_url":{"url":"x"}},{"text":"B"}])",
       "A\nB"},
      {R"([{"text":""},{"text":"B"}])", "\nB"},
      {R"([{"text":"A"},{"text":7}])", "A"},
      // One element that is not an object spoils the whole array.
      {R"([{"text":"A"},"bare",{"text":"B"}])", ""},
      {R"([])", ""},
      {R"([{"type":"image_url"}])", ""},
      {R"(null)", ""},
      {R"(42)", ""},
      {R"(true)", ""},
      {R"({"text":"A"})", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "absent");
    if (c.json == nullptr) {
      EXPECT_EQ(text(nullptr), c.text);
    } else {
      // JSON null is parsed to a value and passed by address; only an absent member is a null
      // pointer.
      auto value = Value::parse(c.json);
      EXPECT_EQ(text(&value), c.text);
    }
  }
}

TEST(Folding, Roles) {
  struct Case {
    const char* message;
    const char* role;
    const char* content;
  } cases[] = {
      {R"({"role":"assistant","content":"x"})", "assistant", "x"},
      {R"({"content":"x"})", "user", "x"},  // absent
      {R"({"role":null,"content":"x"})", "user", "x"},
      {R"({"role":3,"content":"x"})", "user", "x"},
      {R"({"role":"System","content":"x"})", "System", "x"},  // kept as sent, never lower-cased
      {R"({"role":"user"})", "user", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto t = turn(Value::parse(c.message));
    EXPECT_EQ(t.role, c.role);
    EXPECT_EQ(t.content, c.content);
  }
}

TEST(Folding, InstructionsAndPrompt) {
  struct Case {
    const char* name;
    std::vector<Turn> turns;
    // System contents are joined by a blank line. One empty content leaves the fixed sentence
    // alone, but two join to "\n\n", which is no longer empty and gets its own separator, hence
    // four line feeds.
    std::string instructions;
    // Empty without a user or assistant turn, and the bare message without history. The headings
    // appear only when there is a transcript.
    std::string prompt;
  } cases[] = {
      {"no messages", {}, latestOnly, ""},
      {"only system messages",
       {{"system", "S1"}, {"system", "S2"}},
       "S1\n\nS2\n\n" + latestOnly,
       ""},
      {"one user message is the bare prompt",
       {{"user", "  Hi /there\n"}},
       latestOnly,
       "  Hi /there\n"},
      {"one empty system content", {{"system", ""}, {"user", "Q"}}, latestOnly, "Q"},
      {"two empty system contents", {{"system", ""}, {"system", ""}}, "\n\n\n\n" + latestOnly, ""},
      {"other roles take part nowhere",
       {{"System", "X"}, {"tool", "T"}, {"developer", "D"}, {"user", "Q"}},
       latestOnly,
       "Q"},
      {"the full shape",
       {{"system", "S"}, {"user", "A"}, {"assistant", "B"}, {"user", "C"}},
       "S\n\n" + latestOnly,
       heading + R"([{"person":"A"},{"assistant":"B"}])" + latestHeading + "C"},
      {"an assistant turn at the end is answered",
       {{"user", "A"}, {"user", "B"}, {"assistant", "C"}},
       latestOnly,
       heading + R"([{"person":"A"},{"person":"B"}])" + latestHeading + "C"},
      {"solidus, line feed and quotes in the transcript",
       {{"user", "a/b\nc \"q\" é"}, {"user", "Q"}},
       latestOnly,
       heading + R"([{"person":"a\/b\nc \"q\" é"}])" + latestHeading + "Q"},
      {"empty content still takes part",
       {{"user", ""}, {"user", ""}},
       latestOnly,
       heading + R"([{"person":""}])" + latestHeading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folded = instructionsAndPrompt(c.turns);
    EXPECT_EQ(folded.instructions, c.instructions);
    EXPECT_EQ(folded.prompt, c.prompt);
  }
}

// Counts transcript entries by their opening brace and quote. A quote inside an entry's text is
// escaped, so it cannot match, but the latest message stands in the prompt unescaped and must not
// contain that pair.
std::size_t entries(const std::string& prompt) {
  std::size_t n = 0;
  for (auto at = prompt.find("{\""); at != std::string::npos; at = prompt.find("{\"", at + 1)) ++n;
  return n;
}

// An entry costs its characters plus 16. The walk goes from the newest turn back and stops at the
// first that does not fit, without trying older ones: 5985 + 16 is 6001, one over, so the two
// short turns before it are dropped as well.
TEST(Folding, HistoryBudget) {
  // Without system text the instructions cost 212 characters, so a latest
  // message of 2788 characters or fewer leaves the full 6000 for history, and
  // every further character takes one away.
  const std::string hundred = repeat("h", 100);
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // one character, eight bytes
  const std::string accented = "e\xCC\x81";                     // e and a combining accent
  struct Case {
    const char* name;
    std::vector<Turn> history;  // before the latest message
    std::string latest;
    // Number of transcript entries; 0 means that the prompt is the latest message with no
    // headings.
    std::size_t kept;
  } cases[] = {
      // 51 entries cost 5916; the 52nd would cost 6032 and ends the walk.
      {"hundred-character entries", std::vector<Turn>(60, {"user", hundred}), "Q", 51},
      {"a newest turn over budget ends the walk",
       {{"user", "short"}, {"assistant", "short"}, {"user", repeat("x", 5985)}},
       "Q",
       0},
      {"a flag costs 1 + 16, exactly the budget", {{"user", flag}}, repeat(accented, 8771), 1},
      {"a flag over a budget of 16", {{"user", flag}}, repeat(accented, 8772), 0},
      {"an over-long latest message leaves no history", {{"user", ""}}, repeat("x", 9500), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto turns = c.history;
    turns.push_back({"user", c.latest});
    auto folded = instructionsAndPrompt(turns);
    // No row has system text, so the budget in each depends on the latest message alone: 9000 -
    // 212 - 8771 leaves 17.
    EXPECT_EQ(folded.instructions, latestOnly);
    if (c.kept == 0) {
      EXPECT_EQ(folded.prompt, c.latest);
    } else {
      EXPECT_TRUE(folded.prompt.starts_with(heading));
      EXPECT_TRUE(folded.prompt.ends_with(latestHeading + c.latest));
      EXPECT_EQ(entries(folded.prompt), c.kept);
    }
  }
}

TEST(Folding, KeepsTheNewestTurnsInRequestOrder) {
  std::vector<Turn> turns;
  for (int i = 0; i < 60; ++i) {
    // Four digits and 96 letters make 100 characters, so each entry costs 116 and 51 fit. The
    // number identifies the turn, and odd ones are the assistant's.
    turns.push_back({i % 2 ? "assistant" : "user", std::to_string(1000 + i) + repeat("h", 96)});
  }
  turns.push_back({"user", "Q"});
  auto prompt = instructionsAndPrompt(turns).prompt;
  // Entries 9 to 59 are kept, oldest first.
  EXPECT_TRUE(prompt.starts_with(heading + R"([{"assistant":"1009)")) << prompt.substr(0, 100);
  EXPECT_NE(prompt.find(R"({"person":"1058)"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with(R"(h"}])" + latestHeading + "Q"));
}

}  // namespace
}  // namespace completion
