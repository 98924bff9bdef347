#include "platform/contacts/contact_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <KContacts/Addressee>
#include <KContacts/VCardConverter>
#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/contacts/qt_application.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform::contacts {
namespace {

namespace fs = std::filesystem;

struct Collection {
  fs::path path;
  bool mayBeMissing = false;  // the default location, which a new user does not have
};

std::vector<Collection> collections() {
  const char* listed = std::getenv("VESSIK_CONTACTS_PATH");
  std::vector<Collection> result;
  if (listed && *listed) {
    for (auto& entry : platform::files::pathList(listed)) result.push_back({fs::path(entry), false});
    return result;
  }
  const char* home = std::getenv("HOME");
  if (home && *home) result.push_back({fs::path(home) / ".contacts", true});
  return result;
}

std::string cannotRead(const fs::path& path, const std::error_code& error) {
  return "cannot read " + path.string() + ": " + error.message();
}

bool isCardFile(const fs::path& path) {
  auto name = path.filename().string();
  return !name.empty() && name.front() != '.' && platform::files::hasExtension(name, "vcf");
}

// The card files of one collection, in path order; a directory is searched
// with its sub-folders, a file named directly is taken whatever its name.
std::expected<std::vector<fs::path>, std::string> cardFiles(const Collection& collection) {
  std::error_code error;
  auto status = fs::status(collection.path, error);
  if (error) {
    if (collection.mayBeMissing && error == std::errc::no_such_file_or_directory) {
      return std::vector<fs::path>{};
    }
    return std::unexpected(cannotRead(collection.path, error));
  }
  if (!fs::is_directory(status)) return std::vector<fs::path>{collection.path};
  std::vector<fs::path> files;
  fs::recursive_directory_iterator it(collection.path, error), end;
  if (error) return std::unexpected(cannotRead(collection.path, error));
  for (; it != end; it.increment(error)) {
    if (error) break;
    if (it->path().filename().string().starts_with('.')) {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (isCardFile(it->path()) && it->is_regular_file(error)) files.push_back(it->path());
  }
  if (error) return std::unexpected(cannotRead(collection.path, error));
  std::sort(files.begin(), files.end());
  return files;
}

std::expected<std::string, std::string> readFile(const fs::path& path) {
  auto bytes = platform::files::readWholeFile(path);
  if (!bytes) return std::unexpected(cannotRead(path, bytes.error()));
  return *std::move(bytes);
}

// What KContacts does not tell about a card: whether it had a UID of its own
// (it invents one otherwise), and the BDAY parameters it drops. Only property
// names and parameters are looked at; values are left to KContacts.
struct CardOutline {
  bool hasUid = false;
  std::optional<int> omittedYear;  // X-APPLE-OMIT-YEAR: the stand-in year of a year-less BDAY
  bool nonGregorianBirthday = false;
};

// vCard syntax is ASCII; values are not looked at beyond BEGIN and END.
std::string_view trimmedAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}


void readBirthdayParameters(std::string_view parameters, CardOutline& card) {
  while (!parameters.empty()) {
    auto end = parameters.find(';');
    auto parameter = parameters.substr(0, end);
    auto equals = parameter.find('=');
    if (equals != std::string_view::npos) {
      auto key = parameter.substr(0, equals);
      std::string value(parameter.substr(equals + 1));
      std::erase(value, '"');
      if (platform::text::equalsIgnoringAsciiCase(key, "X-APPLE-OMIT-YEAR")) {
        char* stop = nullptr;
        long year = std::strtol(value.c_str(), &stop, 10);
        if (!value.empty() && *stop == '\0') card.omittedYear = static_cast<int>(year);
      } else if (platform::text::equalsIgnoringAsciiCase(key, "CALSCALE") && !platform::text::equalsIgnoringAsciiCase(value, "GREGORIAN")) {
        card.nonGregorianBirthday = true;
      }
    }
    if (end == std::string_view::npos) break;
    parameters.remove_prefix(end + 1);
  }
}

std::vector<CardOutline> outline(std::string_view bytes) {
  // Physical lines; one that starts with a space or a tab continues the one before.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    auto end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  std::vector<CardOutline> cards;
  int depth = 0;  // vCard 2.1 may nest an AGENT card inside a card
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    auto nameEnd = line.find_first_of(";:");
    if (nameEnd == std::string_view::npos) continue;
    std::string_view name = line.substr(0, nameEnd);
    // A group prefix ("item1.BDAY") does not change the property.
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    bool begin = platform::text::equalsIgnoringAsciiCase(name, "BEGIN"), end = platform::text::equalsIgnoringAsciiCase(name, "END");
    if (begin || end) {
      auto colon = line.find(':');
      if (colon == std::string_view::npos ||
          !platform::text::equalsIgnoringAsciiCase(trimmedAscii(line.substr(colon + 1)), "VCARD")) {
        continue;
      }
      if (begin && depth++ == 0) cards.emplace_back();
      if (end && depth > 0) --depth;
      continue;
    }
    if (depth != 1 || cards.empty()) continue;
    if (platform::text::equalsIgnoringAsciiCase(name, "UID")) cards.back().hasUid = true;
    if (!platform::text::equalsIgnoringAsciiCase(name, "BDAY") || line[nameEnd] != ';') continue;
    std::string unfolded(line);
    while (i + 1 < lines.size() && !lines[i + 1].empty() &&
           (lines[i + 1].front() == ' ' || lines[i + 1].front() == '\t')) {
      unfolded += lines[++i].substr(1);
    }
    std::string_view head = std::string_view(unfolded).substr(0, unfolded.find(':'));
    readBirthdayParameters(head.substr(head.find(';') + 1), cards.back());
  }
  return cards;
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

std::string withoutTelPrefix(std::string number) {
  if (number.size() >= 4 && platform::text::equalsIgnoringAsciiCase(std::string_view(number).substr(0, 4), "TEL:")) {
    number.erase(0, 4);
  }
  return number;
}

std::optional<DateComponents> birthdayOf(const KContacts::Addressee& card,
                                         const CardOutline* outline) {
  QDateTime birthday = card.birthday();
  if (!birthday.isValid() || (outline && outline->nonGregorianBirthday)) return std::nullopt;
  // A date-time keeps the date as written, in its own offset.
  QDate date = birthday.date();
  DateComponents components{.month = date.month(), .day = date.day()};
  // KContacts gives year -1 to a date read without one ("--0307", "--03-07").
  if (date.year() != -1 && !(outline && outline->omittedYear == date.year())) {
    components.year = date.year();
  }
  return components;
}

Contact contactFrom(const KContacts::Addressee& card, const CardOutline* outline,
                    const std::string& fallbackIdentifier) {
  Contact contact;
  contact.identifier =
      (outline && !outline->hasUid) || card.uid().isEmpty() ? fallbackIdentifier : utf8(card.uid());
  contact.fullName = utf8(card.realName());
  contact.givenName = utf8(card.givenName());
  contact.familyName = utf8(card.familyName());
  contact.organizationName = utf8(card.organization());
  for (const auto& phone : card.phoneNumbers()) {
    contact.phoneNumbers.push_back(withoutTelPrefix(utf8(phone.number())));
  }
  for (const auto& email : card.emails()) contact.emailAddresses.push_back(utf8(email));
  for (const auto& address : card.addresses()) {
    contact.postalAddresses.push_back({
        .postOfficeBox = utf8(address.postOfficeBox()),
        .extendedAddress = utf8(address.extended()),
        .street = utf8(address.street()),
        .city = utf8(address.locality()),
        .state = utf8(address.region()),
        .postalCode = utf8(address.postalCode()),
        .country = utf8(address.country()),
    });
  }
  contact.birthday = birthdayOf(card, outline);
  return contact;
}


// Prepares a card file for KContacts, which loops for ever on two kinds of
// malformed input: a lone CR (no vCard value may hold one unescaped), and a
// quoted-printable soft line break ("=" at the end of a line) whose
// continuation is the card's END line or the last line of the file. A lone CR
// becomes the line break that old files meant by it, and such a soft break's
// "=" is dropped, ending the value where its line ends.
std::string preparedForParsing(std::string bytes) {
  for (std::size_t i = bytes.find('\r'); i != std::string::npos; i = bytes.find('\r', i + 1)) {
    if (i + 1 == bytes.size() || bytes[i + 1] != '\n') bytes[i] = '\n';
  }
  if (!platform::text::containsIgnoringAsciiCase(bytes, "QUOTED-PRINTABLE")) return bytes;
  struct Line {
    std::size_t start;
    std::string_view text;  // without its line end, never empty
  };
  std::vector<Line> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view text(bytes.data() + start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!text.empty()) lines.push_back({start, text});
    start = end + 1;
  }
  std::vector<std::size_t> dangling;     // offsets of the "=" to drop
  std::optional<std::size_t> softBreak;  // the "=" ending the current quoted-printable line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (softBreak) {
      if (platform::text::startsWithIgnoringAsciiCase(line.text, "END:VCARD") || i + 1 == lines.size()) {
        dangling.push_back(*softBreak);
        softBreak.reset();
        continue;
      }
      softBreak.reset();
    } else if (!platform::text::containsIgnoringAsciiCase(line.text.substr(0, line.text.find(':')),
                                     "QUOTED-PRINTABLE")) {
      continue;
    }
    if (line.text.back() == '=') softBreak = line.start + line.text.size() - 1;
  }
  for (auto it = dangling.rbegin(); it != dangling.rend(); ++it) bytes.erase(*it, 1);
  return bytes;
}

// The contacts of one card file; a file that holds no vCard has none.
std::expected<std::vector<Contact>, std::string> contactsOfFile(
    const KContacts::VCardConverter& converter, const fs::path& file) {
  auto bytes = readFile(file);
  if (!bytes) return std::unexpected(bytes.error());
  *bytes = preparedForParsing(std::move(*bytes));
  if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(cannotRead(file, std::make_error_code(std::errc::file_too_large)));
  }
  const auto cards = converter.parseVCards(
      QByteArray::fromRawData(bytes->data(), static_cast<int>(bytes->size())));
  std::vector<Contact> contacts;
  if (cards.isEmpty()) return contacts;
  // Facts from the outline are trusted only when both agree on the cards.
  auto outlines = outline(*bytes);
  bool matched = outlines.size() == static_cast<std::size_t>(cards.size());
  std::string stem = file.stem().string();
  for (qsizetype i = 0; i < cards.size(); ++i) {
    std::string fallback = cards.size() == 1 ? stem : stem + "#" + std::to_string(i + 1);
    contacts.push_back(contactFrom(cards[i], matched ? &outlines[i] : nullptr, fallback));
  }
  return contacts;
}

}  // namespace

ContactStore::ContactStore() { ensureQtApplication(); }

std::expected<void, std::string> ContactStore::enumerateContacts(
    const FetchRequest& request, const std::function<void(const Contact&)>& block) {
  // Every file in path order, up to the first collection that cannot be
  // listed: its failure comes after the contacts of the files before it.
  struct FileResult {
    fs::path file;
    std::vector<Contact> contacts;
    std::optional<std::string> error;
  };
  std::vector<FileResult> pending;
  for (const auto& collection : collections()) {
    auto files = cardFiles(collection);
    if (!files) {
      pending.push_back({.error = files.error()});
      break;
    }
    for (auto& file : *files) pending.push_back({.file = std::move(file)});
  }

  // Reading and parsing the files is nearly all of the work, and each file
  // stands alone: a few threads share it, each with a converter of its own.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    KContacts::VCardConverter converter;
    for (std::size_t i = next++; i < pending.size(); i = next++) {
      FileResult& result = pending[i];
      if (result.error) continue;
      auto contacts = contactsOfFile(converter, result.file);
      if (contacts) {
        result.contacts = std::move(*contacts);
      } else {
        result.error = contacts.error();
      }
    }
  };
  constexpr std::size_t filesPerThread = 256;
  std::size_t threadCount =
      std::min<std::size_t>({std::max<std::size_t>(1, std::thread::hardware_concurrency()), 8,
                             pending.size() / filesPerThread + 1});
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threadCount; ++t) helpers.emplace_back(work);
  work();
  for (auto& helper : helpers) helper.join();

  std::set<std::string> seen;
  for (const auto& result : pending) {
    if (result.error) return std::unexpected(*result.error);
    for (const auto& contact : result.contacts) {
      if (request.unifyResults && !seen.insert(contact.identifier).second) continue;
      block(contact);
    }
  }
  return {};
}

std::optional<std::string> fullNameFromContact(const Contact& contact) {
  if (contact.fullName.empty()) return std::nullopt;
  return contact.fullName;
}

}  // namespace platform::contacts
