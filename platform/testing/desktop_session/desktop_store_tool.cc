// desktop-store: writes and inspects the desktop's store (Evolution Data
// Server) on the session bus of its environment, with the store's own client
// libraries, for tests and benchmarks.
//
//   desktop-store add-book UID NAME [--disabled] FILE.vcf...
//       a new local address book with the cards of the files
//   desktop-store add-calendar UID NAME [--disabled] [--tasks] FILE.ics...
//       a new local calendar (or task list) with the components of the
//       files, imported with their zones as a calendar program imports them
//   desktop-store export-cards UID DIR
//       each card of the address book as the store hands it back, one file
//       a card (DIR/NNNNN.vcf)
//   desktop-store pids
//       the process of every connection on the bus but the bus's and ours
//   desktop-store owner-pid NAME
//       the process that owns a bus name, starting its service if need be
//
// Exits 0 on success, 1 with a line on standard error otherwise.
#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what, GError* error = nullptr) {
  std::fprintf(stderr, "desktop-store: %s%s%s\n", what.c_str(), error ? ": " : "",
               error ? error->message : "");
  std::exit(1);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ESourceRegistry* registry() {
  GError* error = nullptr;
  ESourceRegistry* r = e_source_registry_new_sync(nullptr, &error);
  if (!r) die("no source registry", error);
  return r;
}

// A new local source under "On This Computer", as the desktop's programs make them.
ESource* newSource(ESourceRegistry* r, const std::string& uid, const std::string& name,
                   const char* extension) {
  GError* error = nullptr;
  ESource* scratch = e_source_new_with_uid(uid.c_str(), nullptr, &error);
  if (!scratch) die("cannot make source " + uid, error);
  e_source_set_display_name(scratch, name.c_str());
  e_source_set_parent(scratch, "local-stub");
  e_source_backend_set_backend_name(
      static_cast<ESourceBackend*>(e_source_get_extension(scratch, extension)), "local");
  if (!e_source_registry_commit_source_sync(r, scratch, nullptr, &error)) {
    die("cannot add source " + uid, error);
  }
  g_object_unref(scratch);
  ESource* source = e_source_registry_ref_source(r, uid.c_str());
  if (!source) die("source " + uid + " did not appear");
  return source;
}

void disable(ESource* source) {
  GError* error = nullptr;
  e_source_set_enabled(source, FALSE);
  if (!e_source_write_sync(source, nullptr, &error)) die("cannot disable source", error);
}

// The cards of a file, each from its BEGIN:VCARD line to its END:VCARD line.
std::vector<std::string> cardsOf(const std::string& text) {
  std::vector<std::string> cards;
  std::string current;
  bool inside = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    if (g_ascii_strcasecmp(bare.c_str(), "BEGIN:VCARD") == 0) {
      inside = true;
      current.clear();
    }
    if (inside) current += bare + "\r\n";
    if (inside && g_ascii_strcasecmp(bare.c_str(), "END:VCARD") == 0) {
      cards.push_back(current);
      inside = false;
    }
  }
  return cards;
}

void addBook(const std::vector<std::string>& args) {
  if (args.size() < 2) die("add-book UID NAME [--disabled] FILE...");
  ESourceRegistry* r = registry();
  ESource* source = newSource(r, args[0], args[1], E_SOURCE_EXTENSION_ADDRESS_BOOK);
  GError* error = nullptr;
  // As the desktop's programs offer it: the book's dates in the birthdays calendar.
  e_source_contacts_set_include_me(static_cast<ESourceContacts*>(e_source_get_extension(
                                       source, E_SOURCE_EXTENSION_CONTACTS_BACKEND)),
                                   TRUE);
  if (!e_source_write_sync(source, nullptr, &error)) die("cannot mark " + args[0], error);
  EClient* client = e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &error);
  if (!client) die("cannot open " + args[0], error);
  bool disabled = false;
  GSList* contacts = nullptr;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--disabled") {
      disabled = true;
      continue;
    }
    for (const auto& card : cardsOf(readFile(args[i]))) {
      contacts = g_slist_append(contacts, e_contact_new_from_vcard(card.c_str()));
    }
  }
  if (contacts) {
    GSList* uids = nullptr;
    if (!e_book_client_add_contacts_sync(E_BOOK_CLIENT(client), contacts,
                                         E_BOOK_OPERATION_FLAG_NONE, &uids, nullptr, &error)) {
      die("cannot add cards to " + args[0], error);
    }
    g_slist_free_full(uids, g_free);
  }
  g_slist_free_full(contacts, g_object_unref);
  g_object_unref(client);
  if (disabled) disable(source);
  g_object_unref(source);
  g_object_unref(r);
}

void addCalendar(const std::vector<std::string>& args) {
  if (args.size() < 2) die("add-calendar UID NAME [--disabled] [--tasks] FILE...");
  bool disabled = false, tasks = false;
  std::vector<std::string> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--disabled") {
      disabled = true;
    } else if (args[i] == "--tasks") {
      tasks = true;
    } else {
      files.push_back(args[i]);
    }
  }
  ESourceRegistry* r = registry();
  ESource* source = newSource(r, args[0], args[1],
                              tasks ? E_SOURCE_EXTENSION_TASK_LIST : E_SOURCE_EXTENSION_CALENDAR);
  GError* error = nullptr;
  EClient* client = e_cal_client_connect_sync(
      source, tasks ? E_CAL_CLIENT_SOURCE_TYPE_TASKS : E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
      static_cast<guint32>(-1), nullptr, &error);
  if (!client) die("cannot open " + args[0], error);
  for (const auto& file : files) {
    ICalComponent* calendar = i_cal_parser_parse_string(readFile(file).c_str());
    if (!calendar) die("cannot parse " + file);
    // As an import: the file's zones, its events and their overrides.
    if (i_cal_component_get_method(calendar) == I_CAL_METHOD_NONE) {
      i_cal_component_set_method(calendar, I_CAL_METHOD_PUBLISH);
    }
    if (!e_cal_client_receive_objects_sync(E_CAL_CLIENT(client), calendar,
                                           E_CAL_OPERATION_FLAG_NONE, nullptr, &error)) {
      die("cannot import " + file, error);
    }
    g_object_unref(calendar);
  }
  g_object_unref(client);
  if (disabled) disable(source);
  g_object_unref(source);
  g_object_unref(r);
}

void exportCards(const std::vector<std::string>& args) {
  if (args.size() != 2) die("export-cards UID DIR");
  ESourceRegistry* r = registry();
  ESource* source = e_source_registry_ref_source(r, args[0].c_str());
  if (!source) die("no source " + args[0]);
  GError* error = nullptr;
  EClient* client = e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &error);
  if (!client) die("cannot open " + args[0], error);
  GSList* contacts = nullptr;
  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* everything = e_book_query_to_string(query);
  e_book_query_unref(query);
  if (!e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), everything, &contacts, nullptr,
                                       &error)) {
    die("cannot read " + args[0], error);
  }
  g_free(everything);
  int n = 0;
  for (GSList* link = contacts; link; link = link->next) {
    gchar* text = e_vcard_to_string(E_VCARD(link->data), EVC_FORMAT_VCARD_30);
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.vcf", ++n);
    std::ofstream(args[1] + name, std::ios::binary) << text;
    g_free(text);
  }
  g_slist_free_full(contacts, g_object_unref);
  g_object_unref(client);
  g_object_unref(source);
  g_object_unref(r);
}

GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      arguments, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) die(std::string("the bus refused ") + method, error);
  return reply;
}

guint32 pidOf(GDBusConnection* bus, const char* name) {
  GVariant* reply = askBus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return pid;
}

GDBusConnection* sessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) die("no session bus", error);
  return bus;
}

void pids() {
  GDBusConnection* bus = sessionBus();
  GVariant* reply = askBus(bus, "ListNames", nullptr, "(as)");
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  const char* self = g_dbus_connection_get_unique_name(bus);
  while (g_variant_iter_next(names, "&s", &name)) {
    if (name[0] != ':' || g_strcmp0(name, self) == 0) continue;
    std::printf("%u\n", pidOf(bus, name));
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
}

void ownerPid(const std::vector<std::string>& args) {
  if (args.size() != 1) die("owner-pid NAME");
  GDBusConnection* bus = sessionBus();
  GVariant* started =
      askBus(bus, "StartServiceByName", g_variant_new("(su)", args[0].c_str(), 0u), "(u)");
  g_variant_unref(started);
  std::printf("%u\n", pidOf(bus, args[0].c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: desktop-store add-book|add-calendar|export-cards|pids|owner-pid ...");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "add-book") {
    addBook(args);
  } else if (command == "add-calendar") {
    addCalendar(args);
  } else if (command == "export-cards") {
    exportCards(args);
  } else if (command == "pids") {
    pids();
  } else if (command == "owner-pid") {
    ownerPid(args);
  } else {
    die("unknown command " + command);
  }
  return 0;
}
