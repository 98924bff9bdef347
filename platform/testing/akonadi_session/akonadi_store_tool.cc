// akonadi-store: starts, fills and inspects KDE's store (Akonadi) in the
// session of its environment, with the store's own client library, as KDE's
// programs do it, for tests and benchmarks.
//
//   akonadi-store start
//       starts the server (akonadi_control) and waits until it is operational
//   akonadi-store stop
//       stops it and waits until it is gone
//   akonadi-store add-book NAME
//       a new local address book (a contacts folder resource); prints the
//       collection's id
//   akonadi-store add-calendar NAME
//       a new local calendar (an iCalendar file resource); prints the
//       collection's id
//   akonadi-store import COLLECTION FILE...
//       the cards of .vcf files, or the events of .ics files (each component
//       an item, with the file's zones), added as KAddressBook and KOrganizer
//       import them
//   akonadi-store add-group COLLECTION NAME UID...
//       a contact group of the cards of those UIDs, as KAddressBook makes one
//   akonadi-store add-birthdays COUNT
//       the birthdays calendar (KDE's birthdays resource), once it holds
//       COUNT events; prints the collection's id
//   akonadi-store export-cards COLLECTION DIR
//       each card of the address book as the store holds it, one file a card
//       (DIR/NNNNN.vcf)
//   akonadi-store disable COLLECTION
//       unsubscribes the collection, as the folder settings of KDE's programs do
//   akonadi-store offline COLLECTION
//       takes the collection's resource offline
//   akonadi-store pid NAME
//       the process that owns a bus name (org.freedesktop.Akonadi: the
//       server; org.freedesktop.Akonadi.Control: its control process)
//   akonadi-store owned NAME
//       "yes" when a process owns the bus name, else "no"; starts nothing
//
// Exits 0 on success, 1 with a line on standard error otherwise.
#include <Akonadi/AgentInstance>
#include <Akonadi/AgentInstanceCreateJob>
#include <Akonadi/AgentManager>
#include <Akonadi/Collection>
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/CollectionModifyJob>
#include <Akonadi/Control>
#include <Akonadi/Item>
#include <Akonadi/ItemCreateJob>
#include <Akonadi/ServerManager>
#include <Akonadi/TransactionSequence>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <KContacts/Addressee>
#include <KContacts/ContactGroup>
#include <KContacts/VCardConverter>
#include <libical/ical.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* contactMime = "text/directory";
constexpr const char* eventMime = "application/x-vnd.akonadi.calendar.event";

// Our own lines; descriptor 2 goes to the null device while the server
// starts, since the processes that it starts detached would keep the
// caller's pipes open.
FILE* errors = stderr;

[[noreturn]] void die(const QString& what) {
  std::fprintf(errors, "akonadi-store: %s\n", qPrintable(what));
  std::exit(1);
}

void runJob(KJob* job, const QString& what) {
  if (!job->exec()) die(what + ": " + job->errorString());
}

// Lets the event loop run until `done` holds, or fails after a minute (a
// guard against a hang of the tests, not a measure).
template <class Done>
void awaitUntil(Done done, const QString& what) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 60000) die(what + ": timed out");
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

Akonadi::Collection::List collectionsOf(const QString& resource) {
  auto* job = new Akonadi::CollectionFetchJob(Akonadi::Collection::root(),
                                              Akonadi::CollectionFetchJob::Recursive);
  job->fetchScope().setResource(resource);
  job->fetchScope().setListFilter(Akonadi::CollectionFetchScope::NoFilter);
  runJob(job, "cannot list collections");
  return job->collections();
}

Akonadi::Collection collection(const QString& id) {
  auto* job = new Akonadi::CollectionFetchJob(Akonadi::Collection(id.toLongLong()),
                                              Akonadi::CollectionFetchJob::Base);
  job->fetchScope().setListFilter(Akonadi::CollectionFetchScope::NoFilter);
  runJob(job, "no collection " + id);
  if (job->collections().isEmpty()) die("no collection " + id);
  return job->collections().first();
}

// A new instance of a local resource, configured to keep its data at `path`
// and named `name`, as the programs' "add address book" and "add calendar"
// dialogs make them; returns its one collection once it exists.
Akonadi::Collection addResource(const QString& type, const QString& name, const QString& path,
                                const QString& mime) {
  auto* create = new Akonadi::AgentInstanceCreateJob(type);
  runJob(create, "cannot create " + type);
  Akonadi::AgentInstance instance = create->instance();
  QDBusInterface settings(
      Akonadi::ServerManager::agentServiceName(Akonadi::ServerManager::Resource,
                                               instance.identifier()),
      "/Settings", QString(), QDBusConnection::sessionBus());
  QDBusMessage set = settings.call("setPath", path);
  if (set.type() == QDBusMessage::ErrorMessage) die("cannot set the path: " + set.errorMessage());
  if (type == "akonadi_ical_resource") settings.call("setDisplayName", name);
  settings.call("save");
  instance.setName(name);
  instance.reconfigure();
  instance.synchronize();
  Akonadi::Collection found;
  awaitUntil(
      [&] {
        for (const auto& c : collectionsOf(instance.identifier())) {
          if (c.contentMimeTypes().contains(mime)) {
            found = c;
            return true;
          }
        }
        return false;
      },
      "the collection of " + instance.identifier() + " did not appear");
  return found;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) die("cannot read " + path);
  return file.readAll();
}

// One item per component of the file: the component with the file's zones,
// in a calendar of its own, as the import of a calendar program stores them.
std::vector<QByteArray> eventsOf(const QByteArray& text) {
  icalcomponent* calendar = icalparser_parse_string(text.constData());
  if (!calendar) return {};
  std::vector<icalcomponent*> top;
  if (icalcomponent_isa(calendar) == ICAL_VCALENDAR_COMPONENT) {
    top.push_back(calendar);
  } else {
    // Several calendars in one file come in a wrapper of libical's.
    for (auto* c = icalcomponent_get_first_component(calendar, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VCALENDAR_COMPONENT)) {
      top.push_back(c);
    }
  }
  std::vector<QByteArray> items;
  for (auto* vcalendar : top) {
    std::vector<icalcomponent*> zones;
    for (auto* z = icalcomponent_get_first_component(vcalendar, ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(vcalendar, ICAL_VTIMEZONE_COMPONENT)) {
      zones.push_back(z);
    }
    for (auto* e = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT)) {
      icalcomponent* one = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
      icalcomponent_add_property(one, icalproperty_new_version("2.0"));
      icalcomponent_add_property(one, icalproperty_new_prodid("-//akonadi-store//EN"));
      for (auto* z : zones) icalcomponent_add_component(one, icalcomponent_new_clone(z));
      icalcomponent_add_component(one, icalcomponent_new_clone(e));
      char* t = icalcomponent_as_ical_string_r(one);
      items.emplace_back(t);
      free(t);
      icalcomponent_free(one);
    }
  }
  icalcomponent_free(calendar);
  return items;
}

void import(const QString& id, const QStringList& files) {
  const Akonadi::Collection target = collection(id);
  auto* transaction = new Akonadi::TransactionSequence;
  for (const auto& path : files) {
    const QByteArray text = readFile(path);
    if (path.endsWith(".vcf")) {
      KContacts::VCardConverter converter;
      for (const auto& contact : converter.parseVCards(text)) {
        Akonadi::Item item;
        item.setMimeType(contactMime);
        item.setPayload<KContacts::Addressee>(contact);
        new Akonadi::ItemCreateJob(item, target, transaction);
      }
    } else {
      for (const auto& event : eventsOf(text)) {
        Akonadi::Item item;
        item.setMimeType(eventMime);
        item.setPayloadFromData(event);
        new Akonadi::ItemCreateJob(item, target, transaction);
      }
    }
  }
  runJob(transaction, "cannot import into " + id);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication application(argc, argv);
  QStringList args = application.arguments().mid(1);
  if (args.isEmpty()) die("no command");
  const QString command = args.takeFirst();
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (command == "start") {
    errors = fdopen(fcntl(2, F_DUPFD_CLOEXEC, 3), "w");
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    if (!Akonadi::Control::start()) die("the server did not start");
  } else if (command == "stop") {
    if (!Akonadi::Control::stop()) die("the server did not stop");
  } else if ((command == "add-book" || command == "add-calendar") && args.size() == 1) {
    const bool book = command == "add-book";
    const QString folder = data + "/akonadi-store";
    QDir().mkpath(folder);
    // Each a folder or file of its own, named after nothing the user sees.
    QString path;
    for (int n = 0;; ++n) {
      path = folder + "/" + QString::number(n) + (book ? "" : ".ics");
      if (!QFile::exists(path)) break;
    }
    if (book) QDir().mkpath(path);
    auto c = addResource(book ? "akonadi_contacts_resource" : "akonadi_ical_resource", args[0],
                         path, book ? contactMime : eventMime);
    std::printf("%lld\n", static_cast<long long>(c.id()));
  } else if (command == "import" && args.size() >= 2) {
    const QString id = args.takeFirst();
    import(id, args);
  } else if (command == "add-group" && args.size() >= 2) {
    const Akonadi::Collection target = collection(args.takeFirst());
    KContacts::ContactGroup group(args.takeFirst());
    for (const auto& uid : args) group.append(KContacts::ContactGroup::ContactReference(uid));
    Akonadi::Item item;
    item.setMimeType(KContacts::ContactGroup::mimeType());
    item.setPayload<KContacts::ContactGroup>(group);
    runJob(new Akonadi::ItemCreateJob(item, target), "cannot add the group");
  } else if (command == "add-birthdays" && args.size() == 1) {
    const int wanted = args[0].toInt();
    auto* create = new Akonadi::AgentInstanceCreateJob(QStringLiteral("akonadi_birthdays_resource"));
    runJob(create, "cannot create the birthdays calendar");
    Akonadi::AgentInstance instance = create->instance();
    const QString resource = instance.identifier();
    Akonadi::Collection found;
    int polls = 0;
    // The resource makes its calendar when asked for its folders, and its
    // events from the address books in the background once its settings
    // change (as its dialog does) after it has made its calendar. What it
    // is asked while it still starts is lost, so it is asked again now and
    // then.
    awaitUntil(
        [&] {
          const bool ask = polls++ % 40 == 0;
          for (const auto& c : collectionsOf(resource)) {
            if (!c.contentMimeTypes().contains(eventMime)) continue;
            if (ask) instance.reconfigure();
            auto* items = new Akonadi::ItemFetchJob(c);
            if (!items->exec()) return false;
            if (items->items().size() >= wanted) {
              found = c;
              return true;
            }
            return false;
          }
          if (ask) instance.synchronizeCollectionTree();
          return false;
        },
        "the birthdays calendar did not fill");
    std::printf("%lld\n", static_cast<long long>(found.id()));
  } else if (command == "export-cards" && args.size() == 2) {
    auto* items = new Akonadi::ItemFetchJob(collection(args[0]));
    items->fetchScope().fetchFullPayload(true);
    runJob(items, "cannot read " + args[0]);
    int n = 0;
    for (const auto& item : items->items()) {
      if (item.mimeType() != QLatin1String(contactMime)) continue;
      QFile out(QStringLiteral("%1/%2.vcf").arg(args[1]).arg(++n, 5, 10, QLatin1Char('0')));
      if (!out.open(QIODevice::WriteOnly) || out.write(item.payloadData()) < 0) {
        die("cannot write " + out.fileName());
      }
    }
  } else if (command == "disable" && args.size() == 1) {
    Akonadi::Collection c = collection(args[0]);
    c.setEnabled(false);
    runJob(new Akonadi::CollectionModifyJob(c), "cannot disable " + args[0]);
  } else if (command == "offline" && args.size() == 1) {
    Akonadi::AgentInstance instance =
        Akonadi::AgentManager::self()->instance(collection(args[0]).resource());
    if (!instance.isValid()) die("no resource for " + args[0]);
    instance.setIsOnline(false);
    awaitUntil([&] { return !Akonadi::AgentManager::self()->instance(instance.identifier()).isOnline(); },
               "the resource stayed online");
  } else if (command == "owned" && args.size() == 1) {
    QDBusReply<bool> owned = QDBusConnection::sessionBus().interface()->isServiceRegistered(args[0]);
    std::printf("%s\n", owned.isValid() && owned.value() ? "yes" : "no");
  } else if (command == "pid" && args.size() == 1) {
    QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(args[0]);
    if (!pid.isValid()) die("no owner of " + args[0] + ": " + pid.error().message());
    std::printf("%u\n", pid.value());
  } else {
    die("unknown command " + command);
  }
  return 0;
}
