#include "platform/stores/akonadi/event_texts.h"

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace platform::stores::akonadi {
namespace {

// How many UIDs' events one text holds: their zones are then read once for
// all of them, where every item carries its own copy.
constexpr std::size_t uidsPerText = 200;

// Whether `line` begins with `name`, letters compared in upper case.
bool is(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// The lines of a text, each with its line end.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // The next line without its line end, and where it and its end begin and end.
  struct Line {
    std::string_view text;
    std::size_t begin, end;
  };
  std::optional<Line> next() {
    if (at_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', at_);
    end = end == std::string_view::npos ? text_.size() : end + 1;
    std::string_view line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line found{line, at_, end};
    at_ = end;
    return found;
  }
  // Whether the next line continues this one (a fold).
  bool folded() const { return at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The value of a property line, unfolded, of the component that `lines`
// reads at `line`.
std::string valueOf(Lines& lines, std::string_view line) {
  std::size_t colon = line.find(':');
  std::string value(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
  while (lines.folded()) value.append(lines.next()->text.substr(1));
  return value;
}

// One item's text taken apart: the calendar's own lines, its components.
struct Item {
  std::string_view head;  // from BEGIN:VCALENDAR to the first component
  std::string_view end;   // the END:VCALENDAR line
  struct Component {
    std::string_view text;
    std::string zone;  // a VTIMEZONE's TZID
    std::string uid;   // a VEVENT's own UID
  };
  std::vector<Component> components;
};

// None when the text is not one VCALENDAR, framed line by line.
std::optional<Item> parts(std::string_view text) {
  Lines lines(text);
  auto first = lines.next();
  if (!first || !is(first->text, "BEGIN:VCALENDAR") || first->text.size() != 15) {
    return std::nullopt;
  }
  Item item;
  std::size_t headEnd = std::string_view::npos;
  int depth = 1;
  std::optional<Item::Component> current;
  std::size_t componentBegin = 0;
  while (auto line = lines.next()) {
    if (is(line->text, "BEGIN:")) {
      if (++depth == 2) {
        if (headEnd == std::string_view::npos) headEnd = line->begin;
        componentBegin = line->begin;
        current = Item::Component{};
        current->zone = is(line->text, "BEGIN:VTIMEZONE") && line->text.size() == 15 ? "?" : "";
        current->uid = is(line->text, "BEGIN:VEVENT") && line->text.size() == 12 ? "?" : "";
      }
      continue;
    }
    if (is(line->text, "END:")) {
      if (--depth == 1 && current) {
        current->text = text.substr(componentBegin, line->end - componentBegin);
        // A zone without a TZID, or an event without a UID, has none.
        if (current->zone == "?") current->zone.clear();
        if (current->uid == "?") current->uid.clear();
        item.components.push_back(std::move(*current));
        current.reset();
      } else if (depth == 0) {
        // Blank lines may follow, nothing else.
        if (!is(line->text, "END:VCALENDAR") || line->text.size() != 13 ||
            text.find_first_not_of("\r\n", line->end) != std::string_view::npos) {
          return std::nullopt;
        }
        item.head = text.substr(0, headEnd == std::string_view::npos ? line->begin : headEnd);
        item.end = text.substr(line->begin);
        return item;
      } else if (depth < 0) {
        return std::nullopt;
      }
      continue;
    }
    if (depth != 2 || !current) continue;
    if (current->zone == "?" && is(line->text, "TZID") &&
        (line->text.size() > 4 && (line->text[4] == ':' || line->text[4] == ';'))) {
      current->zone = valueOf(lines, line->text);
    } else if (current->uid == "?" && is(line->text, "UID") &&
               (line->text.size() > 3 && (line->text[3] == ':' || line->text[3] == ';'))) {
      current->uid = valueOf(lines, line->text);
    }
  }
  return std::nullopt;
}

// What a UID's items bring to a text.
struct Events {
  std::string_view head, end;           // of its first item
  std::vector<std::string_view> parts;  // its components other than zones
  std::map<std::string, std::string_view> zones;  // by TZID
};

}  // namespace

std::vector<std::string> oneTextPerUid(std::vector<std::string> items) {
  std::map<std::string, Events> byUid;
  std::vector<std::size_t> loose;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto item = parts(items[i]);
    std::string uid;
    if (item) {
      for (const auto& component : item->components) {
        if (!component.uid.empty()) {
          uid = component.uid;
          break;
        }
      }
    }
    // A zone without a name cannot be shared, nor told from another.
    bool nameless = false;
    if (item) {
      for (const auto& component : item->components) {
        nameless = nameless || (component.zone.empty() && component.uid.empty() &&
                                is(component.text, "BEGIN:VTIMEZONE"));
      }
    }
    if (!item || uid.empty() || nameless) {
      loose.push_back(i);
      continue;
    }
    auto [entry, fresh] = byUid.try_emplace(uid);
    Events& events = entry->second;
    if (fresh) {
      events.head = item->head;
      events.end = item->end;
    }
    bool clash = false;
    for (const auto& component : item->components) {
      if (component.zone.empty()) continue;
      auto known = events.zones.find(component.zone);
      clash = clash || (known != events.zones.end() && known->second != component.text);
    }
    // Two definitions of one zone name in the items of one UID: as they came.
    if (clash) {
      loose.push_back(i);
      continue;
    }
    for (const auto& component : item->components) {
      if (component.zone.empty()) {
        events.parts.push_back(component.text);
      } else {
        events.zones.emplace(component.zone, component.text);
      }
    }
  }

  std::vector<std::string> texts;
  // A batch of UIDs in UID order, each zone once; a UID whose zone the batch
  // defines otherwise starts the next batch.
  std::map<std::string, std::string_view> zones;
  std::vector<const Events*> batch;
  auto flush = [&] {
    if (batch.empty()) return;
    std::string text(batch.front()->head);
    for (const auto& [name, zone] : zones) text += zone;
    for (const auto* events : batch) {
      for (auto part : events->parts) text += part;
    }
    text += batch.front()->end;
    texts.push_back(std::move(text));
    batch.clear();
    zones.clear();
  };
  for (const auto& [uid, events] : byUid) {
    bool fits = batch.size() < uidsPerText;
    for (const auto& [name, zone] : events.zones) {
      auto known = zones.find(name);
      fits = fits && (known == zones.end() || known->second == zone);
    }
    if (!fits) flush();
    for (const auto& [name, zone] : events.zones) zones.emplace(name, zone);
    batch.push_back(&events);
  }
  flush();
  for (auto i : loose) texts.push_back(std::move(items[i]));
  return texts;
}

}  // namespace platform::stores::akonadi
