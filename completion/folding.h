#pragma once
// Folding a list of chat messages into the two texts that the on-device model
// takes: instructions for a fresh session, and one prompt.
//
// System messages become the instructions, followed by answerLatestOnly. The
// latest user or assistant message is the question; as many of the newest
// earlier ones as fit the history budget go in front of it as a JSON
// transcript marked as context. Lengths are counted in user-perceived
// characters (extended grapheme clusters).
//
// Everything here is pure: no state, no failures, safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace completion {

// The most characters that the history transcript's entries may cost.
inline constexpr std::int64_t maxHistoryChars = 6000;
// The budget shared by the instructions, the latest message and the history.
inline constexpr std::int64_t maxInputChars = 9000;
// Appended to every set of instructions.
inline constexpr std::string_view answerLatestOnly =
    "Answer only the latest message. The previous exchanges are context, not a dialogue to "
    "continue, and earlier replies may be wrong. Never write the person's next message. Write "
    "only your reply, without role labels.";

// One chat message as read: the role as sent (compared case-sensitively with
// "system", "user" and "assistant") and its text, possibly empty.
struct Turn {
  std::string role;
  std::string content;
};

// The text of a message's "content" (nullptr when the member is absent): a
// string as it is; an array made only of objects gives the string "text"
// members of its parts joined by line feeds; anything else gives "".
std::string text(const platform::json::Value* of);

// The Turn of one message object: "role" when it is a string, otherwise
// "user"; the content through text(). A value that is not an object reads as
// a user turn with empty content.
Turn turn(const platform::json::Value& message);

struct InstructionsAndPrompt {
  std::string instructions;
  std::string prompt;
};

// Folds `turns`, in request order. Never shortens the instructions or the
// latest message: an over-long one only shrinks the history, down to none.
InstructionsAndPrompt instructionsAndPrompt(const std::vector<Turn>& turns);

}  // namespace completion
