#include <libebook/libebook.h>
#include <libecal/libecal.h>
#include <libical/ical.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "platform/stores/evolution/evolution.h"
#include "platform/stores/evolution/session.h"

namespace platform::stores::evolution {
namespace {

// The birthdays calendar's backend, which makes its events from contacts.
constexpr std::string_view birthdaysBackend = "contacts";
// How long the birthdays calendar may go without a new event while it is
// still short of some: a contact whose date its backend reads otherwise than
// the library does here must not cost more than this. Below the store's
// stall limit, since the store is answering meanwhile.
constexpr std::chrono::milliseconds birthdaysQuietLimit{2500};
// How many UIDs' events one iCalendar text holds.
constexpr std::size_t uidsPerItem = 200;

std::string textOf(icalcomponent* component) {
  char* text = icalcomponent_as_ical_string_r(component);
  std::string result = text ? text : "";
  free(text);
  return result;
}

icalcomponent* nativeOf(ICalComponent* component) {
  return static_cast<icalcomponent*>(i_cal_object_get_native(I_CAL_OBJECT(component)));
}

// Every TZID that the component's properties name.
void addZoneNames(icalcomponent* component, std::set<std::string>& names) {
  for (auto* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
    for (auto* parameter = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER); parameter;
         parameter = icalproperty_get_next_parameter(p, ICAL_TZID_PARAMETER)) {
      if (const char* tzid = icalparameter_get_tzid(parameter)) names.insert(tzid);
    }
  }
}

// The VTIMEZONE that the calendar stores under `tzid`, or none: a name it
// does not define resolves as a zone name, as in a file without VTIMEZONE.
std::optional<std::string> storedZone(ECalClient* client, const std::string& tzid,
                                      const Watch& watch) {
  ICalTimezone* zone = nullptr;
  GError* error = nullptr;
  if (!e_cal_client_get_timezone_sync(client, tzid.c_str(), &zone, watch.cancellable(), &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  ICalComponent* definition = i_cal_timezone_get_component(zone);
  if (!definition) return std::nullopt;
  std::optional<std::string> text;
  icalcomponent* native = nativeOf(definition);
  // The library's built-in zones carry a TZID of their own, which would not
  // match the events' anyway.
  auto* id = icalcomponent_get_first_property(native, ICAL_TZID_PROPERTY);
  if (const char* name = id ? icalproperty_get_tzid(id) : nullptr; name && tzid == name) {
    text = textOf(native);
  }
  g_object_unref(definition);
  return text;
}

// The birthdays calendar marks a 29 February birthday FREQ=YEARLY;BYMONTHDAY=-1,
// which the store's library reads as the last day of DTSTART's month; read
// without a month it would be the last day of every month. The month is
// written out, in the form that both readings agree on.
void nameTheMonthOfYearlyDays(icalcomponent* event) {
  auto* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (!start) return;
  const icaltimetype dtstart = icalproperty_get_dtstart(start);
  for (auto* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype rule = icalproperty_get_rrule(p);
    if (rule.freq != ICAL_YEARLY_RECURRENCE || rule.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX ||
        rule.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX) {
      continue;
    }
    rule.by_month[0] = static_cast<short>(dtstart.month);
    rule.by_month[1] = ICAL_RECURRENCE_ARRAY_MAX;
    icalproperty_set_rrule(p, rule);
  }
}

// The UIDs that the birthdays calendar holds once it has read every address
// book it follows: those that are enabled and marked for it, whose contacts
// have a name and a date that the library reads, as its backend asks them.
std::expected<std::set<std::string>, std::string> expectedBirthdays(ESourceRegistry* registry,
                                                                    const Watch& watch) {
  std::set<std::string> uids;
  EBookQuery* query =
      e_book_query_andv(e_book_query_orv(e_book_query_field_exists(E_CONTACT_FILE_AS),
                                         e_book_query_field_exists(E_CONTACT_FULL_NAME),
                                         e_book_query_field_exists(E_CONTACT_GIVEN_NAME),
                                         e_book_query_field_exists(E_CONTACT_NICKNAME), nullptr),
                        e_book_query_orv(e_book_query_field_exists(E_CONTACT_BIRTH_DATE),
                                         e_book_query_field_exists(E_CONTACT_ANNIVERSARY), nullptr),
                        nullptr);
  gchar* sexp = e_book_query_to_string(query);
  e_book_query_unref(query);
  std::optional<std::string> failed;
  for (const auto& source : enabledSources(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK)) {
    auto* marked = static_cast<ESourceContacts*>(
        e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CONTACTS_BACKEND));
    if (!marked || !e_source_contacts_get_include_me(marked)) continue;
    const std::string what = "address book \"" + displayName(source.get()) + "\"";
    watch.reading(what);
    GError* error = nullptr;
    EClient* client = e_book_client_connect_direct_sync(
        registry, source.get(), static_cast<guint32>(-1), watch.cancellable(), &error);
    GSList* contacts = nullptr;
    if (!client || !e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), sexp, &contacts,
                                                    watch.cancellable(), &error)) {
      failed = failure(what, error);
      if (client) g_object_unref(client);
      break;
    }
    for (GSList* link = contacts; link; link = link->next) {
      auto* contact = E_CONTACT(link->data);
      const char* uid = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID));
      if (!uid) continue;
      for (auto [field, suffix] : {std::pair{E_CONTACT_BIRTH_DATE, "-birthday"},
                                   std::pair{E_CONTACT_ANNIVERSARY, "-anniversary"}}) {
        if (auto* date = static_cast<EContactDate*>(e_contact_get(contact, field))) {
          uids.insert(std::string(uid) + suffix);
          e_contact_date_free(date);
        }
      }
    }
    g_slist_free_full(contacts, g_object_unref);
    g_object_unref(client);
    watch.advanced();
  }
  g_free(sexp);
  if (failed) return std::unexpected(*failed);
  return uids;
}

struct BirthdayWait {
  std::set<std::string> missing;
  const Watch* watch;
  std::chrono::steady_clock::time_point lastEvent = std::chrono::steady_clock::now();
};

void birthdaysAdded(ECalClientView*, const GSList* components, gpointer data) {
  auto* wait = static_cast<BirthdayWait*>(data);
  for (const GSList* link = components; link; link = link->next) {
    if (const char* uid = i_cal_component_get_uid(static_cast<ICalComponent*>(link->data))) {
      wait->missing.erase(uid);
    }
  }
  wait->lastEvent = std::chrono::steady_clock::now();
  wait->watch->advanced();
}

gboolean wakeUp(gpointer) { return G_SOURCE_CONTINUE; }

// Waits, on this thread's own context, until the birthdays calendar holds
// every expected event, or adds none for a while. Its backend fills it in
// the background after it is first opened.
std::expected<void, std::string> awaitBirthdays(ESourceRegistry* registry, ECalClient* client,
                                                const std::string& what, const Watch& watch) {
  auto expected = expectedBirthdays(registry, watch);
  if (!expected) return std::unexpected(expected.error());
  watch.reading(what);
  if (expected->empty()) return {};
  BirthdayWait wait{std::move(*expected), &watch};
  ECalClientView* view = nullptr;
  GError* error = nullptr;
  if (!e_cal_client_get_view_sync(client, "#t", &view, watch.cancellable(), &error)) {
    return std::unexpected(failure(what, error));
  }
  g_signal_connect(view, "objects-added", G_CALLBACK(birthdaysAdded), &wait);
  e_cal_client_view_start(view, &error);
  if (error) {
    g_object_unref(view);
    return std::unexpected(failure(what, error));
  }
  GMainContext* context = g_main_context_get_thread_default();
  // Wakes the loop to look at the clock and at the watch's cancellation.
  GSource* tick = g_timeout_source_new(100);
  g_source_set_callback(tick, wakeUp, nullptr, nullptr);
  g_source_attach(tick, context);
  while (!wait.missing.empty() && !g_cancellable_is_cancelled(watch.cancellable()) &&
         std::chrono::steady_clock::now() - wait.lastEvent < birthdaysQuietLimit) {
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  e_cal_client_view_stop(view, nullptr);
  g_signal_handlers_disconnect_by_data(view, &wait);
  g_object_unref(view);
  return {};
}

std::expected<Calendar, std::string> readCalendar(ESourceRegistry* registry, ESource* source,
                                                  const Watch& watch) {
  Calendar calendar;
  calendar.title = displayName(source);
  const std::string what = "calendar \"" + calendar.title + "\"";
  watch.reading(what);
  GError* error = nullptr;
  // A wait of (guint32) -1 does not wait for the backend to report itself
  // online, which one without a network never does.
  EClient* connected =
      e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                watch.cancellable(), &error);
  if (!connected) {
    return std::unexpected(failure(what, error));
  }
  Ref<EClient> owner(connected);
  auto* client = E_CAL_CLIENT(connected);
  watch.advanced();
  auto* backend =
      static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
  const char* backendName = backend ? e_source_backend_get_backend_name(backend) : nullptr;
  const bool birthdays = backendName && backendName == birthdaysBackend;
  if (birthdays) {
    if (auto waited = awaitBirthdays(registry, client, what, watch); !waited) {
      return std::unexpected(waited.error());
    }
  }
  GSList* components = nullptr;
  if (!e_cal_client_get_object_list_sync(client, "#t", &components, watch.cancellable(), &error)) {
    return std::unexpected(failure(what, error));
  }
  watch.advanced();
  // Grouped by UID like the items of a vdir collection, in UID order: the
  // store's own order can change from run to run.
  std::map<std::string, std::vector<icalcomponent*>> byUid;
  std::size_t withoutUid = 0;
  for (GSList* link = components; link; link = link->next) {
    icalcomponent* event = nativeOf(static_cast<ICalComponent*>(link->data));
    if (icalcomponent_isa(event) != ICAL_VEVENT_COMPONENT) continue;
    if (birthdays) nameTheMonthOfYearlyDays(event);
    const char* uid = icalcomponent_get_uid(event);
    std::string key = uid && *uid ? std::string(uid) : "\x01" + std::to_string(++withoutUid);
    byUid[key].push_back(event);
  }
  // The store keeps its zones with every observance they ever had (hundreds
  // of lines, where a file's has a dozen): each text carries the zones of a
  // batch of UIDs once, so that they are not parsed again for every event.
  std::map<std::string, std::optional<std::string>> zones;
  for (auto batch = byUid.begin(); batch != byUid.end();) {
    std::set<std::string> names;
    std::string events;
    for (std::size_t n = 0; n < uidsPerItem && batch != byUid.end(); ++n, ++batch) {
      for (auto* event : batch->second) {
        addZoneNames(event, names);
        events += textOf(event);
      }
    }
    std::string item = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Evolution Data Server//EN\r\n";
    for (const auto& name : names) {
      auto [zone, fresh] = zones.try_emplace(name);
      if (fresh) zone->second = storedZone(client, name, watch);
      if (zone->second) item += *zone->second;
    }
    item += events + "END:VCALENDAR\r\n";
    calendar.texts.push_back(std::move(item));
  }
  g_slist_free_full(components, g_object_unref);
  watch.advanced();
  return calendar;
}

}  // namespace

Calendars calendars() {
  return readEnabledSources<Calendar>(
      E_SOURCE_EXTENSION_CALENDAR,
      [](ESourceRegistry* registry, ESource* source, const Watch& watch,
         std::vector<Calendar>& into) -> std::expected<void, std::string> {
        auto calendar = readCalendar(registry, source, watch);
        if (!calendar) return std::unexpected(calendar.error());
        into.push_back(std::move(*calendar));
        return {};
      });
}

}  // namespace platform::stores::evolution
