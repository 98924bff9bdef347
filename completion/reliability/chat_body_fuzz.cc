// Whatever body a client posts, reading its messages and folding them into
// instructions and a prompt never crashes, and the fold keeps its promises:
// the instructions end with the fixed sentence, the prompt ends with the
// latest message as sent, and the history in front of it is a transcript of
// one-member objects that stays within its budget. Reading only the members
// the endpoint uses gives the request that reading the whole body gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "completion/chat_body.h"
#include "completion/folding.h"
#include "platform/json.h"
#include "platform/text.h"

namespace {

constexpr std::string_view historyHeading =
    "Previous exchanges (context only, not a script to continue):\n";
constexpr std::string_view latestHeading = "\n\nLatest message to answer:\n";

void check(bool condition) {
  if (!condition) std::abort();
}

std::int64_t length(std::string_view text) {
  return static_cast<std::int64_t>(platform::text::characterCount(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The body as the endpoint reads it: a JSON object whose "messages" is an
  // array of objects; anything else is refused before folding.
  auto selected = completion::readChatBody(bytes);
  auto whole = platform::json::read(bytes);
  check(selected.has_value() == whole.has_value());
  auto request = completion::chatRequest(selected);
  auto reference = completion::chatRequest(whole);
  check(request.has_value() == reference.has_value());
  if (!request) return 0;
  check(request->turns.size() == reference->turns.size());
  for (std::size_t i = 0; i < request->turns.size(); ++i) {
    check(request->turns[i].role == reference->turns[i].role);
    check(request->turns[i].content == reference->turns[i].content);
  }
  check(request->stream == reference->stream);
  check(request->temperature.has_value() == reference->temperature.has_value());
  if (request->temperature) {
    check(std::memcmp(&*request->temperature, &*reference->temperature, sizeof(double)) == 0);
  }

  const auto& turns = request->turns;
  auto [instructions, prompt] = completion::instructionsAndPrompt(turns);

  check(instructions.ends_with(completion::answerLatestOnly));
  const completion::Turn* latest = nullptr;
  for (const auto& t : turns) {
    if (t.role == "user" || t.role == "assistant") latest = &t;
  }
  if (latest == nullptr) {
    check(prompt.empty());
    return 0;
  }
  check(prompt.ends_with(latest->content));
  if (prompt.size() == latest->content.size()) return 0;  // no history

  check(prompt.starts_with(historyHeading));
  auto transcriptEnd = prompt.size() - latest->content.size() - latestHeading.size();
  check(prompt.substr(transcriptEnd, latestHeading.size()) == latestHeading);
  auto transcript = platform::json::read(std::string_view(prompt).substr(
      historyHeading.size(), transcriptEnd - historyHeading.size()));
  check(transcript.has_value() && transcript->is_array() && !transcript->empty());

  std::int64_t budget = completion::maxInputChars - length(instructions) - length(latest->content);
  budget = std::clamp<std::int64_t>(budget, 0, completion::maxHistoryChars);
  std::int64_t cost = 0;
  for (const auto& entry : *transcript) {
    check(entry.is_object() && entry.size() == 1);
    check(entry.contains("person") || entry.contains("assistant"));
    cost += length(entry.begin()->get<std::string>()) + 16;
  }
  check(cost <= budget);
  return 0;
}
