/*
 * Turns JSON messages into turns, and a list of turns into the two strings the model is given.
 * System turns are joined into the instructions, the last user or assistant turn is the message to
 * answer, and earlier ones go ahead of it as a JSON transcript, as far as the budget allows. Turns
 * with other roles are dropped.
 */
#include "completion/folding.h"

#include <algorithm>
#include <deque>

#include "platform/text.h"

namespace completion {

using platform::json::Value;

namespace {

std::int64_t length(std::string_view s) {
  return static_cast<std::int64_t>(platform::text::characterCount(s));
}

// The kept history turns as a compact JSON array with sorted keys; "[]" when
// it cannot be written.
std::string transcript(const std::deque<const Turn*>& kept) {
  Value entries = Value::array();
  for (const Turn* t : kept) {
    // Only user and assistant turns get here, so whatever is not the user's is the assistant's.
    entries.push_back({{t->role == "user" ? "person" : "assistant", t->content}});
  }
  auto written = platform::json::write(entries, platform::json::KeyOrder::sorted);
  if (!written || !platform::text::isValidUtf8(*written)) return "[]";
  return *written;
}

}  // namespace

std::string text(const Value* of) {
  if (of == nullptr) return "";
  if (of->is_string()) return of->get<std::string>();
  if (!of->is_array()) return "";
  // A single element that is not an object empties the whole content, whereas an object without a
  // "text" string is merely skipped below.
  if (!std::all_of(of->begin(), of->end(), [](const Value& part) { return part.is_object(); })) {
    return "";
  }
  std::string joined;
  // A flag rather than a test for empty text, so that an empty first part still gets its
  // separator: "" and "b" give a newline, then "b".
  bool first = true;
  for (const auto& part : *of) {
    auto found = part.find("text");
    if (found == part.end() || !found->is_string()) continue;
    if (!first) joined += '\n';
    joined += found->get_ref<const std::string&>();
    first = false;
  }
  return joined;
}

Turn turn(const Value& message) {
  Turn t{.role = "user"};
  if (!message.is_object()) return t;
  if (auto role = message.find("role"); role != message.end() && role->is_string()) {
    t.role = role->get<std::string>();
  }
  auto content = message.find("content");
  t.content = text(content == message.end() ? nullptr : &*content);
  return t;
}

InstructionsAndPrompt instructionsAndPrompt(const std::vector<Turn>& turns) {
  std::string system;
  bool anySystem = false;
  std::vector<const Turn*> conversation;
  for (const auto& t : turns) {
    if (t.role == "system") {
      if (anySystem) system += "\n\n";
      system += t.content;
      anySystem = true;
    } else if (t.role == "user" || t.role == "assistant") {
      conversation.push_back(&t);
    }
  }
  InstructionsAndPrompt result;
  result.instructions = system.empty() ? std::string(answerLatestOnly)
                                       : system + "\n\n" + std::string(answerLatestOnly);
  if (conversation.empty()) return result;

  // Still valid after the pop, which removes only a pointer; the turn itself belongs to the
  // caller's vector.
  const std::string& latest = conversation.back()->content;
  conversation.pop_back();
  // Negative when the instructions and latest message already exceed the limit. The clamp then
  // leaves a budget of 0, which no turn fits.
  std::int64_t room = maxInputChars - length(result.instructions) - length(latest);
  std::int64_t budget = std::clamp<std::int64_t>(room, 0, maxHistoryChars);

  // Newest first; the first turn that does not fit ends the walk, so an older
  // short turn never jumps over a newer long one.
  std::deque<const Turn*> kept;
  std::int64_t cost = 0;
  for (auto it = conversation.rbegin(); it != conversation.rend(); ++it) {
    // Each turn costs its length plus 16. With a budget of 100, two turns of 40 characters bring
    // the cost to 56, then 112, so only the newer is kept.
    cost += length((*it)->content) + 16;
    if (budget < cost) break;
    kept.push_front(*it);
  }
  if (kept.empty()) {
    result.prompt = latest;
    return result;
  }
  result.prompt = "Previous exchanges (context only, not a script to continue):\n" +
                  transcript(kept) + "\n\nLatest message to answer:\n" + latest;
  return result;
}

}  // namespace completion
