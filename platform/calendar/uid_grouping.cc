#include "platform/calendar/uid_grouping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>

#include "platform/calendar/cut_off.h"
#include "platform/calendar/edge_whitespace.h"
#include "platform/calendar/recurrence.h"
#include "platform/text.h"

namespace platform::calendar {
namespace {

using platform::text::validText;

constexpr std::uint32_t droppedOccurrence = UINT32_MAX;

std::optional<Date> recurrenceIdOf(const Item& item) {
  auto* p = icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY);
  if (!p) return std::nullopt;
  return dateOf(zoned(p, icalproperty_get_recurrenceid(p), *item.zones));
}

std::vector<icalcomponent*> vcalendarsOf(icalcomponent* root) {
  std::vector<icalcomponent*> vcalendars;
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
    vcalendars.push_back(root);
  } else {
    for (auto* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
      vcalendars.push_back(c);
    }
  }
  return vcalendars;
}

std::optional<std::string> calendarNameOf(icalcomponent* vcalendar) {
  for (auto* p = icalcomponent_get_first_property(vcalendar, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(vcalendar, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(p);
    if (!name || std::string_view(name) != "X-WR-CALNAME") continue;
    // Parameters do not change the value: with VALUE=TEXT libical holds it
    // as text, not as the value of an extension.
    icalvalue* v = icalproperty_get_value(p);
    const char* value = !v                                    ? nullptr
                        : icalvalue_isa(v) == ICAL_TEXT_VALUE ? icalvalue_get_text(v)
                        : icalvalue_isa(v) == ICAL_X_VALUE    ? icalvalue_get_x(v)
                                                              : icalproperty_get_value_as_string(p);
    if (value && *value) return validText(value);
  }
  return std::nullopt;
}

// Which of several copies of one event, or of one override, counts: the
// highest SEQUENCE, then the latest DTSTAMP; of equal copies, the first.
struct Version {
  int sequence = 0;
  std::int64_t stamp = std::numeric_limits<std::int64_t>::min();
  auto operator<=>(const Version&) const = default;
};

Version versionOf(icalcomponent* event) {
  Version version;
  if (auto* p = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)) {
    version.sequence = icalproperty_get_sequence(p);
  }
  if (auto* p = icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY)) {
    icaltimetype t = icalproperty_get_dtstamp(p);
    if (!icaltime_is_null_time(t) && icaltime_is_valid_time(t)) version.stamp = civilSeconds(t);
  }
  return version;
}

bool isThisAndFuture(icalcomponent* event) {
  auto* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
  auto* range = id ? icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER) : nullptr;
  return range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
}

// How far a RANGE=THISANDFUTURE override can move its master's later
// occurrences: its shift and its length.
double reachOf(const Item& item) {
  auto* startProperty = icalcomponent_get_first_property(item.event, ICAL_DTSTART_PROPERTY);
  auto id = recurrenceIdOf(item);
  if (!startProperty || !id) return 0;
  Zoned start = zoned(startProperty, icalproperty_get_dtstart(startProperty), *item.zones);
  auto startDate = dateOf(start);
  if (!startDate) return 0;
  const double shift = std::abs(startDate->secondsSince1970 - id->secondsSince1970);
  // Moves farther than a year are not edits of a series; the bound keeps the
  // wider window from costing more than a year's occurrences.
  constexpr double longestReach = 400 * secondsPerDay;
  return std::min(longestReach, shift + spanOf(lengthOf(item, start, *startDate)));
}

// One collection's files, read one at a time so that memory does not grow
// with the collection. libical leaves RECURRENCE-ID overrides to the caller:
// each override is expanded as it comes, and the occurrences it replaces are
// taken out of its master's (or, for RANGE=THISANDFUTURE, changed) once every
// file is read, since the two may lie in different files.
class CollectionReader {
 public:
  // `earlier`: the UIDs that earlier stores gave, whose events are theirs;
  // `given` collects the UIDs of this one.
  CollectionReader(const Window& window, DefinedZones& zones, int lastYear, const Uids& earlier,
                   Uids& given, MatchingEvents& out)
      : window_(window),
        zones_(zones),
        lastYear_(lastYear),
        earlier_(earlier),
        given_(given),
        out_(out),
        first_(out.occurrences.size()),
        firstEvent_(out.events.size()) {}

  // An item's iCalendar text; `stem` names its events that lack a UID.
  void readText(const std::string& text, const std::string& stem) {
    // Lines that end in a CR alone read as the card reader reads them.
    std::string prepared =
        withEdgeWhitespaceKept(platform::text::withLoneCarriageReturnsAsLineFeeds(text));
    keepCompleteComponents(prepared);
    ComponentPtr root(icalparser_parse_string(prepared.c_str()));
    if (!root) return;
    std::vector<std::unique_ptr<FileZones>> fileZones;
    std::vector<Item> items;
    auto addEvents = [&](icalcomponent* container) {
      for (auto* e = icalcomponent_get_first_component(container, ICAL_VEVENT_COMPONENT); e;
           e = icalcomponent_get_next_component(container, ICAL_VEVENT_COMPONENT)) {
        items.push_back({e, fileZones.back().get(), ""});
      }
    };
    const auto vcalendars = vcalendarsOf(root.get());
    for (auto* vcalendar : vcalendars) {
      if (!calendarName_) calendarName_ = calendarNameOf(vcalendar);
      fileZones.push_back(std::make_unique<FileZones>(std::vector{vcalendar}, zones_, lastYear_));
      addEvents(vcalendar);
    }
    // A stray END closes the VCALENDAR early in libical's reading, and the
    // events after it stand outside it, as does the VEVENT of a file that
    // has no VCALENDAR: they count as well, with every zone of the file.
    std::vector<icalcomponent*> everything{root.get()};
    everything.insert(everything.end(), vcalendars.begin(), vcalendars.end());
    fileZones.push_back(std::make_unique<FileZones>(everything, zones_, lastYear_));
    if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
      items.push_back({root.get(), fileZones.back().get(), ""});
    } else if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
      addEvents(root.get());
    }
    // A master whose later occurrences an override of the same file moves
    // is expanded over a window wide enough for those that it moves into
    // the window.
    std::map<std::string, double, std::less<>> reaches;
    for (std::size_t n = 0; n < items.size(); ++n) {
      items[n].itemIdentifier = items.size() == 1 ? stem : stem + "#" + std::to_string(n + 1);
      const char* uid = icalcomponent_get_uid(items[n].event);
      if (uid && *uid && isThisAndFuture(items[n].event)) {
        double& reach = reaches[uid];
        reach = std::max(reach, reachOf(items[n]));
      }
    }
    for (const auto& item : items) {
      const char* uid = icalcomponent_get_uid(item.event);
      auto reach = uid ? reaches.find(std::string_view(uid)) : reaches.end();
      add(item, reach == reaches.end() ? 0 : reach->second);
    }
  }

  // Applies the overrides to their masters' occurrences and gives every
  // event its calendar.
  void finish(const Calendar& calendar) {
    auto& occurrences = out_.occurrences;
    // With its master, an override is the one instance it names. Without
    // it there is no recurrence set to pick from, and one that carries a
    // rule is a series of its own, as other calendar programs read it.
    for (const auto& [uid, byId] : overrides_) {
      const bool mastered = masters_.contains(uid);
      for (const auto& [id, copy] : byId) {
        if (mastered || !copy.hasRule) {
          drop(copy.seriesBegin, copy.seriesEnd);
        } else {
          drop(copy.begin, copy.end);
        }
      }
    }
    for (const auto& [uid, master] : masters_) {
      auto overrides = overrides_.find(uid);
      if (overrides == overrides_.end() && !master.widened) continue;
      std::map<Date, const OverrideCopy*> fromThenOn;
      if (overrides != overrides_.end()) {
        for (const auto& [id, copy] : overrides->second) {
          if (copy.thisAndFuture) fromThenOn.emplace(id, &copy);
        }
      }
      for (std::size_t i = master.begin; i < master.end; ++i) {
        auto& occurrence = occurrences[i];
        if (occurrence.event == droppedOccurrence) continue;
        if (overrides != overrides_.end() && overrides->second.contains(occurrence.start)) {
          occurrence.event = droppedOccurrence;
          continue;
        }
        if (auto later = fromThenOn.lower_bound(occurrence.start); later != fromThenOn.begin()) {
          const OverrideCopy& change = *std::prev(later)->second;
          occurrence.start.secondsSince1970 += change.shift;
          occurrence.end.secondsSince1970 = occurrence.start.secondsSince1970 + change.span;
          occurrence.event = change.event;
        }
        if (!overlaps(occurrence.start, occurrence.end, window_.start, window_.end)) {
          occurrence.event = droppedOccurrence;
        }
      }
    }
    occurrences.erase(
        std::remove_if(
            occurrences.begin() + static_cast<std::ptrdiff_t>(first_), occurrences.end(),
            [](const MatchingEvents::Occurrence& o) { return o.event == droppedOccurrence; }),
        occurrences.end());
    for (std::size_t i = firstEvent_; i < out_.events.size(); ++i)
      out_.events[i].calendar = calendar;
  }

  const std::optional<std::string>& calendarName() const { return calendarName_; }

 private:
  struct MasterCopy {
    Version version;
    std::size_t begin, end;  // its occurrences
    bool widened;            // expanded over a wider window than the collection's
  };
  struct OverrideCopy {
    Version version;
    std::size_t begin, end;  // its occurrence, if it lies in the window
    bool thisAndFuture;
    std::uint32_t event;
    double shift;  // its start less the start it replaces
    double span;   // its end less its start
    // For one that carries a rule, its occurrences as a series of its own,
    // which count when no master turns up.
    bool hasRule = false;
    std::size_t seriesBegin = 0, seriesEnd = 0;
  };

  void drop(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out_.occurrences[i].event = droppedOccurrence;
  }

  void add(const Item& item, double reach) {
    const char* uid = icalcomponent_get_uid(item.event);
    const bool hasUid = uid && *uid;
    if (hasUid) {
      if (earlier_.contains(std::string_view(uid))) return;
      given_.emplace(uid);
    }
    const Version version = versionOf(item.event);
    const std::size_t begin = out_.occurrences.size();
    if (icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY)) {
      if (!hasUid) return;
      auto id = recurrenceIdOf(item);
      if (!id) {
        expand(item, window_, out_, Instances::first);
        return;
      }
      auto& byId = overrides_[uid];
      auto known = byId.find(*id);
      if (known != byId.end()) {
        if (known->second.version >= version) return;
        drop(known->second.begin, known->second.end);
        drop(known->second.seriesBegin, known->second.seriesEnd);
      }
      const bool thisAndFuture = isThisAndFuture(item.event);
      auto expanded =
          expand(item, window_, out_, thisAndFuture ? Instances::firstForLater : Instances::first);
      if (!expanded) {
        // An override without a usable start still takes its occurrence out.
        byId.insert_or_assign(*id, OverrideCopy{version, begin, begin, false, 0, 0, 0});
        return;
      }
      OverrideCopy copy{version,
                        begin,
                        out_.occurrences.size(),
                        thisAndFuture,
                        expanded->event.value_or(0),
                        expanded->start.secondsSince1970 - id->secondsSince1970,
                        expanded->end.secondsSince1970 - expanded->start.secondsSince1970};
      if (icalcomponent_get_first_property(item.event, ICAL_RRULE_PROPERTY)) {
        copy.hasRule = true;
        copy.seriesBegin = out_.occurrences.size();
        expand(item, window_, out_, Instances::all);
        copy.seriesEnd = out_.occurrences.size();
      }
      byId.insert_or_assign(*id, copy);
      return;
    }
    if (hasUid) {
      if (auto known = masters_.find(uid); known != masters_.end()) {
        if (known->second.version >= version) return;
        drop(known->second.begin, known->second.end);
      }
    }
    const Window wider{Date{window_.start.secondsSince1970 - reach},
                       Date{window_.end.secondsSince1970 + reach}};
    expand(item, reach > 0 ? wider : window_, out_, Instances::all);
    if (hasUid) {
      masters_.insert_or_assign(uid,
                                MasterCopy{version, begin, out_.occurrences.size(), reach > 0});
    }
  }

  const Window& window_;
  DefinedZones& zones_;
  int lastYear_;
  const Uids& earlier_;
  Uids& given_;
  MatchingEvents& out_;
  std::size_t first_;
  std::size_t firstEvent_;
  std::optional<std::string> calendarName_;
  std::map<std::string, MasterCopy> masters_;
  std::map<std::string, std::map<Date, OverrideCopy>> overrides_;  // by UID and RECURRENCE-ID
};

}  // namespace

void readCalendar(const platform::stores::Calendar& calendar, const Window& window,
                  DefinedZones& zones, int lastYear, const Uids& earlier, Uids& given,
                  MatchingEvents& out) {
  CollectionReader reader(window, zones, lastYear, earlier, given, out);
  for (std::size_t i = 0; i < calendar.texts.size(); ++i) {
    reader.readText(calendar.texts[i],
                    i < calendar.names.size() ? calendar.names[i] : calendar.title);
  }
  reader.finish(
      {calendar.titledByTexts ? reader.calendarName().value_or(calendar.title) : calendar.title});
}

}  // namespace platform::calendar
