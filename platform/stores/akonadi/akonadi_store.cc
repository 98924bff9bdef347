#include "platform/stores/akonadi/akonadi_store.h"

#include <Akonadi/Collection>
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/Item>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <Akonadi/ItemSerializerPlugin>
#include <Akonadi/ServerManager>
#include <Akonadi/Session>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/stores/akonadi/event_texts.h"
#include "platform/stores/akonadi/probe.h"

namespace platform::stores::akonadi {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting read looks whether its caller still waits.
constexpr std::chrono::milliseconds tick{50};

constexpr const char* contactType = "text/directory";
constexpr const char* eventType = "application/x-vnd.akonadi.calendar.event";

// Keeps every payload as the bytes that the store holds: the vCard and
// iCalendar texts that KDE's serializers wrote. Without it the library would
// parse each card and event into KDE's own objects, and writing them out
// again would change the texts (and cost twice the parsing).
class StoredText : public QObject, public Akonadi::ItemSerializerPlugin {
  Q_OBJECT
  Q_INTERFACES(Akonadi::ItemSerializerPlugin)

 public:
  bool deserialize(Akonadi::Item& item, const QByteArray& label, QIODevice& data,
                   int /*version*/) override {
    if (label != Akonadi::Item::FullPayload) return false;
    item.setPayload<QByteArray>(data.readAll());
    return true;
  }
  void serialize(const Akonadi::Item& item, const QByteArray& label, QIODevice& data,
                 int& /*version*/) override {
    if (label == Akonadi::Item::FullPayload && item.hasPayload<QByteArray>()) {
      data.write(item.payload<QByteArray>());
    }
  }
};

// What a read on the store's thread and its caller share.
struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point lastStep = Clock::now();
  bool finished = false;
  std::atomic<bool> abandoned{false};
  std::string what;

  // A step is done: the stall limit counts afresh from now.
  void advanced() {
    std::lock_guard lock(mutex);
    lastStep = Clock::now();
  }
  void reading(std::string now) {
    std::lock_guard lock(mutex);
    what = std::move(now);
    lastStep = Clock::now();
  }
};

// The one thread on which every object of the store's library lives, for the
// process's life: the library keeps objects of its own (the server's state,
// its connections' threads) that answer only on the thread that made them,
// through that thread's event loop. A read waits there in loops of its own,
// which never block: each looks every tick whether its caller still waits.
class StoreThread {
 public:
  static StoreThread& get() {
    static StoreThread* const thread = new StoreThread;
    return *thread;
  }

  void post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
  }

  // At exit: the process's static objects, the library's among them, are
  // destroyed on the thread that exits, and this thread must not run the
  // library's events meanwhile. It is held until the process ends. (The
  // programs end with _exit, which destroys nothing; tests return from main.)
  // Registered again after each read, so that it runs before the library's
  // objects made by that read are destroyed.
  void holdAtExit() {
    std::atexit([] { get().hold(); });
  }

 private:
  void hold() {
    std::unique_lock lock(holdMutex_);
    if (held_) return;
    post([this] {
      std::unique_lock parked(holdMutex_);
      held_ = true;
      holdChanged_.notify_all();
      holdChanged_.wait(parked, [] { return false; });
    });
    holdChanged_.wait_for(lock, std::chrono::seconds(2), [this] { return held_; });
  }

  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  bool held_ = false;

  StoreThread() {
    std::mutex mutex;
    std::condition_variable ready;
    std::unique_lock lock(mutex);
    std::thread([this, &mutex, &ready] {
      if (!QCoreApplication::instance()) {
        // The tool made none (a program that reads only calendars): the
        // library needs one, and it lives until the process ends.
        static int argc = 1;
        static char name[] = "vessik";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
      }
      Akonadi::ItemSerializerPlugin::overridePluginLookup(new StoredText);
      QEventLoop loop;
      {
        std::lock_guard hold(mutex);
        context_ = new QObject;
        ready.notify_all();
      }
      loop.exec();
    }).detach();
    ready.wait(lock, [this] { return context_ != nullptr; });
  }

  QObject* context_ = nullptr;
};

// Runs this thread's events until `done` holds. False when the caller has
// stopped waiting: the read then returns at once and leaves what it started.
bool runUntil(Watch& watch, const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer wake;
  wake.start(tick);
  while (!done()) {
    if (watch.abandoned) return false;
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs `job` to its end: its error, if it failed; nothing when the caller
// stopped waiting.
std::optional<std::expected<void, QString>> finish(KJob* job, Watch& watch) {
  auto outcome = std::make_shared<std::optional<std::expected<void, QString>>>();
  QObject::connect(job, &KJob::result, [outcome](KJob* ended) {
    if (ended->error()) {
      QString message = ended->errorString();
      *outcome = std::unexpected(message.isEmpty() ? QStringLiteral("unknown error") : message);
    } else {
      *outcome = std::expected<void, QString>();
    }
  });
  if (!runUntil(watch, [&] { return outcome->has_value(); })) return std::nullopt;
  return *outcome;
}

// Whether the server runs on the session bus: one question to the bus, which
// starts nothing (the bus could start Akonadi's control process, but only
// when something asks that by name).
std::expected<bool, std::string> serverRunning(Watch& watch) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  watch.advanced();
  QDBusPendingReply<bool> reply = bus.interface()->asyncCall(
      QStringLiteral("NameHasOwner"),
      Akonadi::ServerManager::serviceName(Akonadi::ServerManager::Server));
  QDBusPendingCallWatcher answered(reply);
  if (!runUntil(watch, [&] { return answered.isFinished(); })) {
    return std::unexpected(std::string());
  }
  watch.advanced();
  return !reply.isError() && reply.value();
}

// One collection with the payloads of its items of one type, in the store's
// order of items.
struct Fetched {
  QString title;
  Akonadi::Collection::Id id = 0;
  std::vector<QByteArray> payloads;
};

using Read = std::expected<std::vector<Fetched>, std::string>;

// Every enabled collection that holds `type`, in a fixed order, each with
// the full payload of every item of that type. Empty without failure when
// there is no server.
Read readCollections(const char* type, const std::string& kind, Watch& watch) {
  auto running = serverRunning(watch);
  if (!running) return std::unexpected(running.error());
  if (!*running) return {};
  watch.reading("KDE's " + kind + "s");
  // Deleted when the read ends, or is abandoned: its jobs go with it.
  auto session = std::shared_ptr<Akonadi::Session>(
      new Akonadi::Session("vessik-" + QByteArray::number(QCoreApplication::applicationPid())),
      [](Akonadi::Session* s) { s->deleteLater(); });

  auto* list = new Akonadi::CollectionFetchJob(Akonadi::Collection::root(),
                                               Akonadi::CollectionFetchJob::Recursive,
                                               session.get());
  list->fetchScope().setContentMimeTypes({QString::fromLatin1(type)});
  list->fetchScope().setListFilter(Akonadi::CollectionFetchScope::NoFilter);
  Akonadi::Collection::List listed;
  QObject::connect(list, &Akonadi::CollectionFetchJob::collectionsReceived,
                   [&listed, &watch](const Akonadi::Collection::List& some) {
                     listed += some;
                     watch.advanced();
                   });
  auto listedAll = finish(list, watch);
  if (!listedAll) return std::unexpected(std::string());
  if (!*listedAll) {
    return std::unexpected("cannot read the list of KDE's " + kind + "s: " +
                           listedAll->error().toStdString());
  }
  watch.advanced();

  std::vector<Fetched> read;
  for (const auto& collection : listed) {
    // Search folders hold links to items of other collections.
    if (!collection.contentMimeTypes().contains(QLatin1String(type)) || !collection.enabled() ||
        collection.isVirtual()) {
      continue;
    }
    read.push_back({collection.displayName(), collection.id(), {}});
  }
  std::sort(read.begin(), read.end(), [](const Fetched& a, const Fetched& b) {
    if (int byName = a.title.localeAwareCompare(b.title)) return byName < 0;
    return a.id < b.id;
  });

  for (auto& collection : read) {
    const std::string what = kind + " \"" + collection.title.toStdString() + "\"";
    watch.reading(what);
    auto* items = new Akonadi::ItemFetchJob(Akonadi::Collection(collection.id), session.get());
    items->fetchScope().fetchFullPayload(true);
    // Nothing but the payload and the type: the rest costs the server work.
    items->fetchScope().setAncestorRetrieval(Akonadi::ItemFetchScope::None);
    items->fetchScope().setFetchModificationTime(false);
    items->fetchScope().setFetchRemoteIdentification(false);
    // Batches as they arrive, each a step; kept in the items' order.
    std::vector<std::pair<Akonadi::Item::Id, QByteArray>> payloads;
    bool missing = false;
    QObject::connect(items, &Akonadi::ItemFetchJob::itemsReceived,
                     [&](const Akonadi::Item::List& some) {
                       for (const auto& item : some) {
                         if (item.mimeType() != QLatin1String(type)) continue;
                         if (!item.hasPayload<QByteArray>()) {
                           missing = true;
                           continue;
                         }
                         payloads.emplace_back(item.id(), item.payload<QByteArray>());
                       }
                       watch.advanced();
                     });
    auto fetched = finish(items, watch);
    if (!fetched) return std::unexpected(std::string());
    if (!*fetched) return std::unexpected("cannot read " + what + ": " + fetched->error().toStdString());
    if (missing) {
      return std::unexpected("cannot read " + what + ": the store did not hand over every item");
    }
    std::sort(payloads.begin(), payloads.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    collection.payloads.reserve(payloads.size());
    for (auto& [id, text] : payloads) collection.payloads.push_back(std::move(text));
    watch.advanced();
  }
  return read;
}

// Runs `read` on the store's thread and waits for it: its result, or, when a
// step stalled, the sentence that the store did not answer.
Read readWatched(const char* type, const std::string& kind) {
  auto watch = std::make_shared<Watch>();
  watch->what = "KDE's " + kind + "s";
  auto result = std::make_shared<std::optional<Read>>();
  StoreThread::get().post([watch, result, type, kind] {
    Read read = readCollections(type, kind, *watch);
    std::lock_guard lock(watch->mutex);
    *result = std::move(read);
    watch->finished = true;
    watch->changed.notify_all();
  });
  std::unique_lock lock(watch->mutex);
  while (!watch->finished) {
    const auto due = watch->lastStep + stallLimit;
    if (watch->changed.wait_until(lock, due, [&] { return watch->finished; })) break;
    if (Clock::now() < watch->lastStep + stallLimit) continue;
    watch->abandoned = true;
    StoreThread::get().holdAtExit();
    return std::unexpected(notAnswering(watch->what));
  }
  StoreThread::get().holdAtExit();
  return std::move(**result);
}

}  // namespace

AddressBooks addressBooks() {
  if (!sessionBusAddress()) return {};
  auto read = readWatched(contactType, "address book");
  if (!read) return std::unexpected(read.error());
  std::vector<AddressBook> books;
  for (auto& collection : *read) {
    AddressBook book{collection.title.toStdString(), {}};
    std::size_t position = 0;
    for (auto& text : collection.payloads) {
      book.cards.push_back({text.toStdString(), "akonadi-" + std::to_string(collection.id) + "#" +
                                                    std::to_string(++position)});
    }
    books.push_back(std::move(book));
  }
  return books;
}

Calendars calendars() {
  if (!sessionBusAddress()) return {};
  auto read = readWatched(eventType, "calendar");
  if (!read) return std::unexpected(read.error());
  std::vector<Calendar> result;
  for (auto& collection : *read) {
    std::vector<std::string> items;
    items.reserve(collection.payloads.size());
    for (auto& payload : collection.payloads) items.push_back(payload.toStdString());
    Calendar calendar{collection.title.toStdString(), oneTextPerUid(std::move(items))};
    result.push_back(std::move(calendar));
  }
  return result;
}

}  // namespace platform::stores::akonadi

#include "akonadi_store.moc"
