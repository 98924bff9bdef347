// Thunderbird's calendars: the registry in prefs.js, and the storage tables
// of calendar-data/local.sqlite and cache.sqlite, from which each event is
// written again as iCalendar text.
#include <libical/ical.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/parsing.h"
#include "platform/stores/thunderbird/database.h"
#include "platform/stores/thunderbird/escaping.h"
#include "platform/stores/thunderbird/profile.h"
#include "platform/stores/thunderbird/thunderbird.h"
#include "platform/text.h"

namespace platform::stores::thunderbird {
namespace {

namespace fs = std::filesystem;

// Preference names read here are this prefix, a calendar's id, then a suffix such as ".type" or
// ".name".
constexpr std::string_view registryPrefix = "calendar.registry.";

// The storage's flags column (calStorageHelpers).
constexpr std::int64_t hasProperties = 4;
// Covers both DTSTART and DTEND. The recurrence id of an override has its own bit, 512, so one can
// be a date while the other is a time.
constexpr std::int64_t eventAllDay = 8;
constexpr std::int64_t hasRecurrence = 16;
constexpr std::int64_t recurrenceIdAllDay = 512;
// calIChangeLog: an item deleted offline, still in the cache until the
// server hears of it. Thunderbird no longer shows it.
constexpr std::int64_t deletedOffline = 4;

// entriesOf fills exactly one of the two paths, and calendarsIn picks its way of reading by
// whether `file` is empty.
struct Entry {
  std::string id;
  std::string title;
  fs::path database;  // empty: `file` holds the calendar
  fs::path file;
};

// The path of a file: URI, %-escapes decoded.
std::optional<fs::path> pathOfFileUri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!uri.starts_with(scheme)) return std::nullopt;
  uri.remove_prefix(scheme.size());
  if (uri.empty() || uri.front() != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    // A percent sign without two hex digits after it is kept as it stands. "%20" gives 2 * 16 + 0
    // = 32, a space.
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

// Every enabled calendar with something kept in the profile, in the order of
// Thunderbird's calendar list, then the others in the order of their ids.
std::vector<Entry> entriesOf(const Preferences& preferences, const fs::path& profile) {
  std::vector<std::string> ids;
  // The ".type" preference stands for the calendar, so its other preferences add no second id.
  // "calendar.registry.abc.type" has 26 characters; less 18 for the prefix and 5 for the suffix, 3
  // remain: "abc".
  preferences.eachWithPrefix(registryPrefix, [&](const std::string& name, const PreferenceValue&) {
    constexpr std::string_view typeSuffix = ".type";
    if (name.ends_with(typeSuffix)) {
      ids.push_back(name.substr(registryPrefix.size(),
                                name.size() - registryPrefix.size() - typeSuffix.size()));
    }
  });
  std::vector<std::string> ordered;
  const std::string sortOrder = preferences.text("calendar.list.sortOrder").value_or("");
  for (auto id : platform::parsing::split(sortOrder, ' ', platform::parsing::EmptyPieces::drop)) {
    // The sort order may name calendars that have no ".type" preference, or name one twice. Both
    // are dropped here, so `ordered` holds no id twice from this list.
    if (std::find(ids.begin(), ids.end(), id) != ids.end() &&
        std::find(ordered.begin(), ordered.end(), id) == ordered.end()) {
      ordered.emplace_back(id);
    }
  }
  for (const auto& id : ids) {
    if (std::find(ordered.begin(), ordered.end(), id) == ordered.end()) ordered.push_back(id);
  }
  std::vector<Entry> entries;
  for (const auto& id : ordered) {
    const std::string base = std::string(registryPrefix) + id;
    if (preferences.boolean(base + ".disabled").value_or(false)) continue;
    Entry entry{
        id, platform::text::validText(preferences.text(base + ".name").value_or("")), {}, {}};
    const std::string type = preferences.text(base + ".type").value_or("");
    // The order of these tests matters: a calendar of type "ics" with its cache enabled is read
    // from cache.sqlite, and its file is not opened.
    if (type == "storage") {
      entry.database = profile / "calendar-data" / "local.sqlite";
    } else if (preferences.boolean(base + ".cache.enabled").value_or(false)) {
      entry.database = profile / "calendar-data" / "cache.sqlite";
    } else if (auto path = type == "ics"
                               ? pathOfFileUri(preferences.text(base + ".uri").value_or(""))
                               : std::nullopt) {
      entry.file = *path;
    } else {
      // A network calendar without an offline copy: nothing of it is here.
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// One row of cal_events: a master, or an override (with its recurrence id).
struct Item {
  std::string id;
  // Empty for a master. For an override, the original start of the occurrence that it replaces, in
  // microseconds like the other times.
  std::optional<std::int64_t> recurrenceId;
  std::string recurrenceTz;
  std::string title, privacy, status;
  std::optional<std::int64_t> priority, start, end, stamp, created, modified;
  std::string startTz, endTz;
  std::int64_t flags = 0;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<std::array<std::string, 3>> parameters;  // property, parameter, value
};

// The separator keeps id and number apart: without it, id "a1" with 2 and id "a" with 12 would
// share a key. A master's key ends in the separator.
std::string itemKey(const std::string& id, std::optional<std::int64_t> recurrenceId) {
  return id + '\x1f' + (recurrenceId ? std::to_string(*recurrenceId) : std::string());
}

// Holds for 0 to 99; a larger number would give a first character that is no digit.
std::string twoDigits(int n) {
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// Civil date and time of a count of seconds, counted as UTC.
std::string basicTime(std::int64_t seconds, bool dateOnly) {
  // Rounds down, since plain division rounds towards zero. For -1 this gives day -1 and a rest of
  // 86399, which is 23:59:59 on 31 December 1969.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t rest = seconds - days * 86400;
  // Days to a civil date (proleptic Gregorian).
  std::int64_t z = days + 719468;
  // Days are now counted from 1 March of year 0, in eras of 400 years or 146097 days. Starting
  // years in March puts the leap day last, so month lengths follow one formula. Second 0 gives z =
  // 719468, era 4 and day 135080 of that era.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // The year within the era, 0 to 399, with leap days taken out before dividing by 365. Day 135080
  // gives 369, and below it day 306 of a year that began in March.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0. Day 306 gives month 10 and day 1, which is 1 January.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year that began the March before, so the civil year is one
  // more: 1969 becomes 1970.
  if (m <= 2) ++y;
  std::string year = std::to_string(y);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  std::string out = year + twoDigits(static_cast<int>(m)) + twoDigits(static_cast<int>(d));
  if (!dateOnly) {
    out += 'T' + twoDigits(static_cast<int>(rest / 3600)) +
           twoDigits(static_cast<int>(rest / 60 % 60)) + twoDigits(static_cast<int>(rest % 60));
  }
  return out;
}

// Microseconds since 1970 to whole seconds, rounding down.
std::int64_t secondsOf(std::int64_t micros) {
  // Plain division would move times before 1970 forward: -1 must give -1, not 0.
  return micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
}

// A parameter value, quoted where it holds what would end it.
std::optional<std::string> parameterValue(std::string_view value) {
  bool quote = false;
  for (unsigned char c : value) {
    // A double quote or a control character cannot stand even in a quoted value. The caller then
    // leaves out the parameter, or writes the time in UTC.
    if (c == '"' || (c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
    quote = quote || c == ':' || c == ';' || c == ',';
  }
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

// The zones that event times name, as Thunderbird stores them: "floating",
// "UTC", a zone's name, or a whole VTIMEZONE for a zone that its own
// database does not hold.
class Zones {
 public:
  Zones() = default;
  // The destructor frees the libical zones in foreign_, so a copy would free them a second time.
  Zones(const Zones&) = delete;
  Zones& operator=(const Zones&) = delete;
  ~Zones() {
    for (auto& [text, zone] : foreign_) {
      if (zone.zone) icaltimezone_free(zone.zone, 1);
    }
  }

  // The property line: NAME;TZID=zone:local time, NAME:UTC time with Z, a
  // floating time, or a date. A VTIMEZONE that it names goes to `used`.
  std::string line(std::string_view name, std::int64_t micros, const std::string& zone, bool date,
                   std::map<std::string, std::string>& used) {
    // `local` stays empty while no wall clock is known, which covers both UTC itself and a zone
    // that cannot be resolved.
    const std::int64_t utc = secondsOf(micros);
    std::string head(name);
    std::optional<std::int64_t> local;
    std::string tzid;
    if (zone.empty() || zone == "floating") {
      // A floating time is stored as if its wall clock were UTC, so its digits are written
      // unshifted, with neither Z nor TZID.
      local = utc;
    } else if (zone == "UTC" || zone == "Z") {
    } else if (zone.starts_with("BEGIN:VTIMEZONE")) {
      if (auto* f = foreign(zone); f && f->zone) {
        struct icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0, f->zone);
        // The zone's wall clock, its fields read as if they were UTC.
        local = static_cast<std::int64_t>(icaltime_as_timet(t));
        tzid = f->tzid;
        // Keyed by TZID, so a calendar text carries one definition for each TZID however many of
        // its events name it.
        used.try_emplace(f->tzid, f->definition);
      }
    } else if (auto offset = namedOffset(zone, utc)) {
      // The name is written as it was stored, prefix included; the shortened form in namedOffset
      // serves the lookup alone.
      local = utc + *offset;
      tzid = zone;
    }
    // The day must come from the zone's clock. Midnight of 15 January in Berlin is 23:00 UTC on
    // the 14th, and would otherwise be written a day early. A date takes no TZID.
    if (date) return head + ";VALUE=DATE:" + basicTime(local.value_or(utc), true);
    // The instant stays right even when its zone is unknown; what is lost is the zone's name.
    if (!local) return head + ":" + basicTime(utc, false) + "Z";
    if (!tzid.empty()) {
      auto quoted = parameterValue(tzid);
      if (!quoted) return head + ":" + basicTime(utc, false) + "Z";
      head += ";TZID=" + *quoted;
    }
    return head + ":" + basicTime(*local, false);
  }

 private:
  // A null `zone` marks a text that could not be used; line() then falls back to UTC.
  struct Foreign {
    icaltimezone* zone = nullptr;
    std::string tzid;
    std::string definition;
  };

  Foreign* foreign(const std::string& text) {
    // The entry is made before parsing, so a text that fails is remembered and not parsed again.
    // Pointers to it stay valid as the map grows, because unordered_map does not move its
    // elements.
    auto [it, added] = foreign_.try_emplace(text);
    if (!added) return &it->second;
    Foreign& f = it->second;
    icalcomponent* component = icalcomponent_new_from_string(text.c_str());
    if (!component) return &f;
    // Until a zone takes the component over, it belongs to this function, so each early return
    // from here on must free it.
    if (icalcomponent_isa(component) != ICAL_VTIMEZONE_COMPONENT) {
      icalcomponent_free(component);
      return &f;
    }
    icalproperty* id = icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY);
    const char* name = id ? icalproperty_get_tzid(id) : nullptr;
    if (!name || !*name) {
      icalcomponent_free(component);
      return &f;
    }
    f.tzid = name;
    // Written again by the library: one component, its lines whole.
    char* written = icalcomponent_as_ical_string(component);
    // The string lies in a buffer that libical manages and later reuses, so it is copied at once
    // and not freed here.
    f.definition = written ? written : "";
    f.zone = icaltimezone_new();
    // On success the zone owns the component, and the destructor's icaltimezone_free releases
    // both. On failure they are still separate and are freed one by one.
    if (!icaltimezone_set_component(f.zone, component)) {
      icalcomponent_free(component);
      icaltimezone_free(f.zone, 1);
      f.zone = nullptr;
    }
    return &f;
  }

  // The offset of a named zone at an instant: an IANA name, or a Windows
  // zone's id, as the calendar reader resolves them.
  std::optional<std::int64_t> namedOffset(const std::string& name, std::int64_t utc) {
    auto [it, added] = named_.try_emplace(name);
    if (added) {
      std::string_view id = name;
      // 13 is the length of "/mozilla.org/", so the search finds the slash after the next segment:
      // "/mozilla.org/x/Europe/Berlin" becomes "Europe/Berlin".
      if (id.starts_with("/mozilla.org/") && id.find('/', 13) != std::string_view::npos) {
        id.remove_prefix(id.find('/', 13) + 1);
      } else if (id.starts_with('/')) {
        id.remove_prefix(1);
      }
      icu::UnicodeString zoneId = icu::UnicodeString::fromUTF8(
          icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
      std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneId));
      // ICU answers an unknown id with its "unknown" zone, not with null, so the result must be
      // compared. Without this test such a name would pass for a zone at offset zero.
      if (*zone == icu::TimeZone::getUnknown()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString mapped;
        // With no region given, ICU returns the default zone for the Windows id: "W. Europe
        // Standard Time" gives "Europe/Berlin".
        icu::TimeZone::getIDForWindowsID(zoneId, nullptr, mapped, status);
        zone.reset(U_SUCCESS(status) && !mapped.isEmpty() ? icu::TimeZone::createTimeZone(mapped)
                                                          : nullptr);
        if (zone && *zone == icu::TimeZone::getUnknown()) zone.reset();
      }
      // Null is stored for a name that neither lookup knows, so later events with that name skip
      // both.
      it->second = std::move(zone);
    }
    if (!it->second) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // ICU counts in milliseconds, and `false` says that the instant is UTC, not local time. Berlin
    // in summer gives 3600000 for each part, so 7200 seconds are returned.
    it->second->getOffset(static_cast<UDate>(utc) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
  }

  std::unordered_map<std::string, std::unique_ptr<icu::TimeZone>> named_;
  std::unordered_map<std::string, Foreign> foreign_;
};

// Property and parameter names are written without escaping, so a colon, semicolon or line end in
// one would change how the line is read.
bool isPropertyName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  }
  return true;
}

bool namedAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (platform::text::equalsIgnoringAsciiCase(name, n)) return true;
  }
  return false;
}

// Guards values that are written as they stand, where a line end would start a new property.
bool holdsLineEnd(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos;
}

// A recurrence row's property as Thunderbird serialised it, possibly folded
// and with its line end; nothing when it is not one property of the kinds
// a recurrence holds.
std::optional<std::string> recurrenceLine(std::string_view stored) {
  std::string line;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Unfolding removes the line end together with the one space or tab after it: "FREQ=DA", a
    // line end and " ILY" join to "FREQ=DAILY".
    if (stored[i] == '\r' && i + 2 < stored.size() && stored[i + 1] == '\n' &&
        (stored[i + 2] == ' ' || stored[i + 2] == '\t')) {
      i += 2;
    } else if (stored[i] == '\n' && i + 1 < stored.size() &&
               (stored[i + 1] == ' ' || stored[i + 1] == '\t')) {
      i += 1;
    } else {
      line += stored[i];
    }
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Line ends at the close are gone by now, so one that remains means the row holds more than a
  // single property.
  if (holdsLineEnd(line)) return std::nullopt;
  auto end = line.find_first_of(";:");
  if (end == std::string::npos ||
      !namedAnyOf(std::string_view(line).substr(0, end), {"RRULE", "RDATE", "EXDATE", "EXRULE"}))
    return std::nullopt;
  return line;
}

// Appends one VEVENT to `out` and adds the zones that it names to `used`. `recurrence` is null for
// an override and for an event that does not recur.
void writeEvent(std::string& out, const Item& item, const std::vector<std::string>* recurrence,
                Zones& zones, std::map<std::string, std::string>& used) {
  out += "BEGIN:VEVENT\r\nUID:" + escapedText(item.id) + "\r\n";
  if (item.recurrenceId) {
    out += zones.line("RECURRENCE-ID", *item.recurrenceId, item.recurrenceTz,
                      item.flags & recurrenceIdAllDay, used) +
           "\r\n";
  }
  if (item.stamp) out += "DTSTAMP:" + basicTime(secondsOf(*item.stamp), false) + "Z\r\n";
  if (item.created) out += "CREATED:" + basicTime(secondsOf(*item.created), false) + "Z\r\n";
  if (item.modified)
    out += "LAST-MODIFIED:" + basicTime(secondsOf(*item.modified), false) + "Z\r\n";
  const bool allDay = item.flags & eventAllDay;
  if (item.start) out += zones.line("DTSTART", *item.start, item.startTz, allDay, used) + "\r\n";
  if (item.end) out += zones.line("DTEND", *item.end, item.endTz, allDay, used) + "\r\n";
  if (!item.title.empty()) out += "SUMMARY:" + escapedText(item.title) + "\r\n";
  // Zero means an undefined priority in iCalendar, the same as leaving the line out.
  if (item.priority && *item.priority) out += "PRIORITY:" + std::to_string(*item.priority) + "\r\n";
  if (!item.privacy.empty() && !holdsLineEnd(item.privacy)) out += "CLASS:" + item.privacy + "\r\n";
  if (!item.status.empty() && !holdsLineEnd(item.status)) out += "STATUS:" + item.status + "\r\n";
  for (const auto& [name, value] : item.properties) {
    // What the columns hold, and what Thunderbird itself never takes from
    // the properties (DURATION: the end counts).
    if (!isPropertyName(name) ||
        namedAnyOf(name, {"UID", "DTSTART", "DTEND", "DURATION", "RECURRENCE-ID", "RRULE", "RDATE",
                          "EXDATE", "EXRULE", "SUMMARY", "DTSTAMP", "CREATED", "LAST-MODIFIED",
                          "PRIORITY", "CLASS", "STATUS", "BEGIN", "END"})) {
      continue;
    }
    // These hold free text and need escaping. Other values go out as stored, since a comma in one
    // may separate list items, as in CATEGORIES.
    const bool text = namedAnyOf(name, {"DESCRIPTION", "LOCATION", "COMMENT", "CONTACT"});
    if (!text && holdsLineEnd(value)) continue;
    std::string head = name;
    for (const auto& [property, parameter, parameterText] : item.parameters) {
      // Parameters are tied to a property by name alone, so if an item has two properties of one
      // name, both get them all.
      if (property != name || !isPropertyName(parameter)) continue;
      if (auto quoted = parameterValue(parameterText)) head += ";" + parameter + "=" + *quoted;
    }
    out += head + ":" + (text ? escapedText(value) : value) + "\r\n";
  }
  if (recurrence) {
    for (const auto& line : *recurrence) out += line + "\r\n";
  }
  out += "END:VEVENT\r\n";
}

// `byKey` holds positions in `items`, not pointers, because the vector moves its elements as it
// grows. `recurrence` is keyed by the item's id alone.
struct Tables {
  std::vector<Item> items;
  std::unordered_map<std::string, std::size_t> byKey;
  std::unordered_map<std::string, std::vector<std::string>> recurrence;
};

// Events must be read first: the rows of properties and parameters find their item through
// `byKey`, and those without one are skipped.
std::expected<Tables, std::string> readTables(const Database& db, const std::string& calendar) {
  Tables t;
  const std::vector<std::string> id{calendar};
  auto events = db.each(
      "SELECT id, title, priority, privacy, ical_status, flags, event_start, event_start_tz, "
      "event_end, "
      "event_end_tz, event_stamp, time_created, last_modified, recurrence_id, recurrence_id_tz, "
      "offline_journal "
      "FROM cal_events WHERE cal_id = ?1",
      id, [&](const Row& row) {
        // Numbers passed to `row` are positions in the SELECT list, so a change to one needs a
        // change to the other. A deleted item gets no key, so its properties are passed over too.
        if (row.integer(15).value_or(0) == deletedOffline) return;
        Item item{.id = row.text(0),
                  .recurrenceId = row.integer(13),
                  .recurrenceTz = row.text(14),
                  .title = row.text(1),
                  .privacy = row.text(3),
                  .status = row.text(4),
                  .priority = row.integer(2),
                  .start = row.integer(6),
                  .end = row.integer(8),
                  .stamp = row.integer(10),
                  .created = row.integer(11),
                  .modified = row.integer(12),
                  .startTz = row.text(7),
                  .endTz = row.text(9),
                  .flags = row.integer(5).value_or(0)};
        auto key = itemKey(item.id, item.recurrenceId);
        // When two rows share a key the first one stays. The position is taken before the push, so
        // it is that of the new item.
        if (t.byKey.try_emplace(key, t.items.size()).second) t.items.push_back(std::move(item));
      });
  if (!events) return std::unexpected(events.error());
  auto properties =
      db.each("SELECT item_id, recurrence_id, key, value FROM cal_properties WHERE cal_id = ?1", id,
              [&](const Row& row) {
                auto it = t.byKey.find(itemKey(row.text(0), row.integer(1)));
                if (it != t.byKey.end())
                  t.items[it->second].properties.emplace_back(row.text(2), row.text(3));
              });
  if (!properties) return std::unexpected(properties.error());
  auto parameters = db.each(
      "SELECT item_id, recurrence_id, key1, key2, value FROM cal_parameters WHERE cal_id = ?1", id,
      [&](const Row& row) {
        auto it = t.byKey.find(itemKey(row.text(0), row.integer(1)));
        if (it != t.byKey.end())
          t.items[it->second].parameters.push_back({row.text(2), row.text(3), row.text(4)});
      });
  if (!parameters) return std::unexpected(parameters.error());
  auto recurrence = db.each("SELECT item_id, icalString FROM cal_recurrence WHERE cal_id = ?1", id,
                            [&](const Row& row) {
                              if (auto line = recurrenceLine(row.text(1)))
                                t.recurrence[row.text(0)].push_back(*line);
                            });
  if (!recurrence) return std::unexpected(recurrence.error());
  return t;
}

// One VCALENDAR per master: Thunderbird shows an override only with its
// recurring master, and the properties of a one-off event only when its
// flags say it has some.
std::vector<std::string> textsOf(Tables& t) {
  // Points into `t.items`, which must not grow or shrink while this map is in use.
  std::unordered_map<std::string, std::vector<const Item*>> overrides;
  for (const auto& item : t.items) {
    if (item.recurrenceId) overrides[item.id].push_back(&item);
  }
  // Shared by all events of the calendar, so each zone is parsed or looked up once.
  Zones zones;
  std::vector<std::string> texts;
  for (auto& item : t.items) {
    // Overrides are reached through their master below; one whose master is absent, or not flagged
    // as recurring, is not written.
    if (item.recurrenceId) continue;
    const bool recurring = item.flags & hasRecurrence;
    if (!recurring && !(item.flags & hasProperties)) {
      item.properties.clear();
      item.parameters.clear();
    }
    std::map<std::string, std::string> used;
    // Events are written apart from the header because `used` is complete only after the last of
    // them, and the VTIMEZONEs go before them.
    std::string events;
    auto rules = t.recurrence.find(item.id);
    writeEvent(events, item, recurring && rules != t.recurrence.end() ? &rules->second : nullptr,
               zones, used);
    if (recurring) {
      if (auto it = overrides.find(item.id); it != overrides.end()) {
        for (const Item* o : it->second) writeEvent(events, *o, nullptr, zones, used);
      }
    }
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Vessik//Thunderbird profile//EN\r\n";
    for (const auto& [tzid, definition] : used) {
      text += definition;
      if (!definition.empty() && definition.back() != '\n') text += "\r\n";
    }
    text += events;
    text += "END:VCALENDAR\r\n";
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

// The first calendar that fails ends the whole call with its reason. One whose file or database
// does not exist is still listed, without texts.
Calendars calendarsIn(const fs::path& profile) {
  auto preferences = profilePreferences(profile);
  if (!preferences) return std::unexpected(preferences.error());
  // Calendars of one kind share a database, so it is opened once. An empty optional records that
  // the file does not exist.
  std::map<fs::path, std::optional<Database>> databases;
  std::vector<Calendar> result;
  for (const auto& entry : entriesOf(*preferences, profile)) {
    auto failed = [&](const std::string& reason) {
      return std::unexpected("cannot read calendar \"" + entry.title + "\": " + reason);
    };
    Calendar calendar{.title = entry.title};
    if (!entry.file.empty()) {
      // A calendar file, never a device or a pipe that would not end.
      std::error_code error;
      if (!fs::is_regular_file(entry.file, error)) {
        result.push_back(std::move(calendar));
        continue;
      }
      auto text = platform::files::readWholeFile(entry.file);
      if (text) {
        // The file's text is passed on as it is, all its events in one string, unlike the one text
        // per master from a database.
        calendar.texts.push_back(std::move(*text));
      } else if (text.error() != std::errc::no_such_file_or_directory) {
        return failed(text.error().message());
      }
      result.push_back(std::move(calendar));
      continue;
    }
    auto found = databases.find(entry.database);
    if (found == databases.end()) {
      auto opened = Database::open(entry.database);
      if (!opened) return failed(opened.error());
      found = databases.emplace(entry.database, std::move(*opened)).first;
    }
    if (found->second) {
      auto tables = readTables(*found->second, entry.id);
      if (!tables) return failed(tables.error());
      calendar.texts = textsOf(*tables);
    }
    result.push_back(std::move(calendar));
  }
  return result;
}

Calendars calendars() {
  auto profile = thunderbird::defaultProfile();
  // Having no profile is not a failure: the list is just empty.
  if (!profile) return std::vector<Calendar>();
  return calendarsIn(*profile);
}

}  // namespace platform::stores::thunderbird
