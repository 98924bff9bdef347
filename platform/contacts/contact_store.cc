#include "platform/contacts/contact_store.h"

#include <KContacts/Addressee>
#include <KContacts/VCardConverter>
#include <QDateTime>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/contacts/card_layout.h"
#include "platform/contacts/qt_application.h"
#include "platform/dispatch/parallel.h"
#include "platform/locale/locale.h"
#include "platform/stores/stores.h"
#include "platform/text.h"

namespace platform::contacts {
namespace {

std::string cannotRead(const std::string& name, const std::error_code& error) {
  return "cannot read " + name + ": " + error.message();
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

std::string withoutTelPrefix(std::string number) {
  if (number.size() >= 4 && platform::text::startsWithIgnoringAsciiCase(number, "tel:"))
    number.erase(0, 4);
  return number;
}

// A text value without the escapes of vCard 3.0 and 4.0 ("\\", "\;", "\,",
// "\n"), which 2.1 cards write too: KContacts takes them out of the values it
// reads as its own, but not out of custom ones.
std::string unescapedText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == 'n' || next == 'N') {
        out += '\n';
        ++i;
        continue;
      }
      if (next == '\\' || next == ';' || next == ',') {
        out += next;
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// A date as a card writes it ("19840307", "1984-03-07", "--0307", "--03-07",
// with or without a time after "T"), for the dates that KContacts refuses:
// Qt's calendar has no year 0, which phones write for a year-less birthday.
std::optional<DateComponents> writtenDate(std::string_view value) {
  value = value.substr(0, value.find_first_of("Tt"));
  bool noYear = value.starts_with("--");
  std::string digits;
  for (char c : value.substr(noYear ? 2 : 0)) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != '-') {
      return std::nullopt;
    }
  }
  if (digits.size() != (noYear ? 4u : 8u)) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
  DateComponents date;
  if (!noYear) date.year = number(0, 4);
  date.month = number(noYear ? 0 : 4, 2);
  date.day = number(noYear ? 2 : 6, 2);
  // Year 0 is a leap year in the proleptic Gregorian calendar.
  int year = date.year.value_or(0);
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*date.month < 1 || *date.month > 12 || *date.day < 1 ||
      *date.day > monthDays[*date.month - 1] || (*date.month == 2 && *date.day == 29 && !leap)) {
    return std::nullopt;
  }
  return date;
}

std::optional<DateComponents> birthdayOf(const KContacts::Addressee& card,
                                         const CardOutline& outline) {
  if (outline.nonGregorianBirthday) return std::nullopt;
  QDateTime birthday = card.birthday();
  if (!birthday.isValid()) {
    if (!outline.birthdayValue) return std::nullopt;
    auto written = writtenDate(*outline.birthdayValue);
    if (written && written->year && outline.omittedYear == written->year) written->year.reset();
    return written;
  }
  // A date-time keeps the date as written, in its own offset.
  QDate date = birthday.date();
  DateComponents components{.month = date.month(), .day = date.day()};
  // KContacts gives year -1 to a date read without one ("--0307", "--03-07").
  if (date.year() != -1 && outline.omittedYear != date.year()) components.year = date.year();
  return components;
}

// FN, else a name composed from N in the user's order, else NAME, else the
// organization (a company's card).
std::string displayName(const KContacts::Addressee& card, platform::locale::NameOrder order) {
  if (!card.formattedName().isEmpty()) return utf8(card.formattedName());
  const QChar space(QLatin1Char(' '));
  QString composed = order == platform::locale::NameOrder::familyFirst
                         ? card.prefix() + space + card.familyName() + space + card.givenName() +
                               space + card.additionalName() + space + card.suffix()
                         : card.prefix() + space + card.givenName() + space +
                               card.additionalName() + space + card.familyName() + space +
                               card.suffix();
  composed = composed.simplified();
  if (!composed.isEmpty()) return utf8(composed);
  if (!card.name().isEmpty()) return utf8(card.name());
  return utf8(card.organization());
}

// One card of a file, before the store gives it its identifier.
struct ReadCard {
  Contact contact;
  bool hasUid = false;
  std::string position;  // "#n" when the file holds several cards, else ""
};

ReadCard cardFrom(const KContacts::Addressee& card, const CardOutline& outline,
                  const std::string& emailTag, platform::locale::NameOrder order) {
  ReadCard read;
  Contact& contact = read.contact;
  read.hasUid = outline.hasUid && !card.uid().isEmpty();
  if (read.hasUid) contact.identifier = utf8(card.uid());
  contact.fullName = displayName(card, order);
  contact.givenName = utf8(card.givenName());
  contact.familyName = utf8(card.familyName());
  contact.organizationName = utf8(card.organization());
  for (const auto& phone : card.phoneNumbers()) {
    contact.phoneNumbers.push_back(withoutTelPrefix(utf8(phone.number())));
  }
  // KContacts keeps no empty custom value, and only empty e-mails go missing.
  const QString application = QString::fromStdString(emailTag);
  for (std::size_t i = 0; i < outline.emailCount; ++i) {
    contact.emailAddresses.push_back(
        unescapedText(utf8(card.custom(application, QString::fromStdString(emailName(i))))));
  }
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
  return read;
}

// The cards of one card file's text; a text that holds no vCard has none.
std::expected<std::vector<ReadCard>, std::string> cardsOfText(
    const KContacts::VCardConverter& converter, std::string bytes, const std::string& name,
    platform::locale::NameOrder order) {
  PreparedCardFile prepared = prepareCardFile(std::move(bytes));
  if (prepared.text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(cannotRead(name, std::make_error_code(std::errc::file_too_large)));
  }
  const auto cards = converter.parseVCards(
      QByteArray::fromRawData(prepared.text.data(), static_cast<int>(prepared.text.size())));
  std::vector<ReadCard> read;
  // The walk follows the parser line by line, so the two agree on the cards;
  // were they ever to differ, no card would get a UID or e-mail by mistake.
  const bool matched = prepared.cards.size() == static_cast<std::size_t>(cards.size());
  for (qsizetype i = 0; i < cards.size(); ++i) {
    const CardOutline outline =
        matched ? prepared.cards[static_cast<std::size_t>(i)] : CardOutline{};
    read.push_back(cardFrom(cards[i], outline, prepared.emailTag, order));
    if (cards.size() > 1) read.back().position = "#" + std::to_string(i + 1);
  }
  return read;
}

}  // namespace

ContactStore::ContactStore() { ensureQtApplication(); }

std::expected<void, std::string> ContactStore::enumerateContacts(
    const FetchRequest& request, const std::function<void(const Contact&)>& block) {
  auto books = platform::stores::addressBooks();
  if (!books) return std::unexpected(books.error());
  struct ItemResult {
    platform::stores::Card* item;
    std::vector<ReadCard> cards;
    std::optional<std::string> error;
  };
  // A book that failed part of the way fails the read after the cards
  // before it.
  std::vector<ItemResult> pending;
  for (auto& book : *books) {
    for (auto& card : book.cards) pending.push_back({&card, {}, std::nullopt});
    if (book.failure) pending.push_back({nullptr, {}, book.failure});
  }

  // Parsing is nearly all of the work, and each item stands alone: a few
  // threads share it, each with a converter of its own.
  const auto order = platform::locale::nameOrder();
  constexpr std::size_t itemsPerThread = 256;
  std::size_t threads = std::min<std::size_t>(
      {platform::dispatch::usableCores(), 8, pending.size() / itemsPerThread + 1});
  platform::dispatch::parallelFor(pending.size(), threads, [&](std::size_t) {
    auto converter = std::make_shared<KContacts::VCardConverter>();
    return [&, converter](std::size_t i) {
      ItemResult& result = pending[i];
      if (!result.item) return true;
      auto cards = cardsOfText(*converter, std::move(result.item->text), result.item->name, order);
      if (cards) {
        result.cards = std::move(*cards);
      } else {
        result.error = cards.error();
      }
      return true;
    };
  });

  // A card without a UID is named after its item (a file, or a book and a
  // place in it). The name stays the same from run to run and never takes a
  // UID or another card's name: when it would, the item's long name (a
  // file's whole path) stands in for it, and then a number follows.
  std::set<std::string> uids;
  for (const auto& result : pending) {
    for (const auto& card : result.cards) {
      if (card.hasUid) uids.insert(card.contact.identifier);
    }
  }
  std::set<std::string> given;
  auto isFree = [&](const std::string& id) { return !uids.contains(id) && !given.contains(id); };
  for (auto& result : pending) {
    if (result.error) return std::unexpected(*result.error);
    for (auto& card : result.cards) {
      if (card.hasUid) {
        if (!given.insert(card.contact.identifier).second && request.unifyResults) continue;
        block(card.contact);
        continue;
      }
      std::string id = result.item->name + card.position;
      if (!isFree(id)) {
        const std::string& longName =
            result.item->longName.empty() ? result.item->name : result.item->longName;
        const std::string base = longName + card.position;
        id = base;
        // Names that differ only in bytes that are not UTF-8 read alike.
        for (int n = 2; !isFree(id); ++n) id = base + "~" + std::to_string(n);
      }
      given.insert(id);
      card.contact.identifier = std::move(id);
      block(card.contact);
    }
  }
  return {};
}

std::optional<std::string> fullNameFromContact(const Contact& contact) {
  if (contact.fullName.empty()) return std::nullopt;
  return contact.fullName;
}

}  // namespace platform::contacts
