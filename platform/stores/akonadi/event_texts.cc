#include "platform/stores/akonadi/event_texts.h"

#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::stores::akonadi {
namespace {

// The UID of the first event in an iCalendar text (a property of the
// component itself, not of an alarm inside it), unfolded; empty when it has
// none.
std::string uidOf(std::string_view text) {
  std::size_t at = 0;
  auto nextLine = [&]() -> std::optional<std::string_view> {
    if (at >= text.size()) return std::nullopt;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  auto is = [](std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(line[i])) != name[i]) return false;
    }
    return true;
  };
  int depth = 0;
  bool inEvent = false;
  while (auto line = nextLine()) {
    if (is(*line, "BEGIN:")) {
      ++depth;
      if (depth == 2) inEvent = is(*line, "BEGIN:VEVENT");
      continue;
    }
    if (is(*line, "END:")) {
      --depth;
      continue;
    }
    if (depth != 2 || !inEvent || !(is(*line, "UID:") || is(*line, "UID;"))) continue;
    std::string uid(line->substr(line->find(':') + 1));
    // A folded line goes on after a blank or a tab.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) uid.append(nextLine()->substr(1));
    return uid;
  }
  return {};
}

// Where the components of a VCALENDAR text begin and end: after the lines
// of the calendar's own properties, before its END line. Nothing when the
// text is not framed so.
std::optional<std::pair<std::size_t, std::size_t>> componentsOf(std::string_view text) {
  std::size_t first = text.find("\nBEGIN:");
  std::size_t last = text.rfind("END:VCALENDAR");
  if (text.substr(0, 15) != "BEGIN:VCALENDAR" || first == std::string_view::npos ||
      last == std::string_view::npos || last <= first ||
      (text[last - 1] != '\n')) {
    return std::nullopt;
  }
  return std::pair{first + 1, last};
}

}  // namespace

std::vector<std::string> oneTextPerUid(std::vector<std::string> items) {
  std::map<std::string, std::string> byUid;
  std::vector<std::string> loose;
  for (auto& text : items) {
    std::string uid = uidOf(text);
    if (uid.empty()) {
      loose.push_back(std::move(text));
      continue;
    }
    auto [entry, fresh] = byUid.try_emplace(std::move(uid));
    if (fresh) {
      entry->second = std::move(text);
      continue;
    }
    auto into = componentsOf(entry->second);
    auto from = componentsOf(text);
    if (!into || !from) {
      loose.push_back(std::move(text));
      continue;
    }
    entry->second.insert(into->second, text, from->first, from->second - from->first);
  }
  std::vector<std::string> texts;
  texts.reserve(byUid.size() + loose.size());
  for (auto& [uid, text] : byUid) texts.push_back(std::move(text));
  for (auto& text : loose) texts.push_back(std::move(text));
  return texts;
}

}  // namespace platform::stores::akonadi
