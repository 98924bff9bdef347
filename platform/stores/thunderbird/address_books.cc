// Thunderbird's address books: the books that prefs.js lists, each an SQLite
// file of card properties.
#include <unicode/coll.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/stores/thunderbird/database.h"
#include "platform/stores/thunderbird/escaping.h"
#include "platform/stores/thunderbird/profile.h"
#include "platform/stores/thunderbird/thunderbird.h"
#include "platform/text.h"

namespace platform::stores::thunderbird {
namespace {

namespace fs = std::filesystem;

// nsIAbManager's kinds of directory that keep their cards in the profile.
constexpr std::int64_t localBook = 101;
constexpr std::int64_t cardDavBook = 102;

constexpr std::string_view serverPrefix = "ldap_2.servers.";

struct Book {
  std::string key;  // ldap_2.servers.<key>
  std::int64_t kind = 0;
  std::string file;
  std::string title;
};

// A description that points at a localised string (the built-in books'
// default) is no name of the user's.
std::optional<std::string> ownName(const Preferences& preferences, const std::string& key) {
  auto description = preferences.text(std::string(serverPrefix) + key + ".description");
  if (!description || description->empty() || description->starts_with("chrome://"))
    return std::nullopt;
  return description;
}

std::vector<Book> booksOf(const Preferences& preferences) {
  // Thunderbird's own defaults for its two built-in books, which prefs.js
  // holds only where the user changed them.
  std::map<std::string, Book> books{
      {"pab", {"pab", localBook, "abook.sqlite", "Personal Address Book"}},
      {"history", {"history", localBook, "history.sqlite", "Collected Addresses"}},
  };
  preferences.eachWithPrefix(serverPrefix, [&](const std::string& name, const PreferenceValue&) {
    constexpr std::string_view kindSuffix = ".dirType";
    if (!name.ends_with(kindSuffix)) return;
    std::string key =
        name.substr(serverPrefix.size(), name.size() - serverPrefix.size() - kindSuffix.size());
    if (key.empty()) return;
    books.try_emplace(key, Book{key, 0, "", key});
  });
  std::vector<Book> result;
  for (auto& [key, book] : books) {
    const std::string base = std::string(serverPrefix) + key;
    book.kind = preferences.integer(base + ".dirType").value_or(book.kind);
    book.file = preferences.text(base + ".filename").value_or(book.file);
    auto name = ownName(preferences, key);
    if (name) book.title = platform::text::validText(*name);
    if (book.kind != localBook && book.kind != cardDavBook) continue;
    // Thunderbird opens the file by name inside the profile, never elsewhere.
    if (book.file.empty() || book.file.find('/') != std::string::npos || book.file == "." ||
        book.file == "..") {
      continue;
    }
    // Thunderbird fills this one by itself, from the addresses of the mail
    // the user sends; the user's own cards live elsewhere.
    if (key == "history" && !name) continue;
    result.push_back(std::move(book));
  }
  // Thunderbird's order: the personal book first, the collected addresses
  // last, local books before CardDAV ones, then by name as the user's
  // language sorts them, numbers by value.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getDefault(), status));
  if (U_SUCCESS(status)) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  auto rank = [](const Book& b) {
    return b.key == "pab" ? 0 : b.key == "history" ? 3 : b.kind == localBook ? 1 : 2;
  };
  std::stable_sort(result.begin(), result.end(), [&](const Book& a, const Book& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (!collator) return a.title < b.title;
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a.title, b.title, s) == UCOL_LESS;
  });
  return result;
}

using Properties = std::unordered_map<std::string, std::string>;

// A card that Thunderbird 153 wrote holds its vCard in _vCard: it writes one
// for every card it adds or changes (imported, collected or typed in). Cards
// of a profile that an older Thunderbird wrote hold named properties alone,
// and Thunderbird shows them as the vCard 4.0 that it makes of those
// properties; this is the same mapping.
std::string cardFromProperties(const std::string& uid, const Properties& p) {
  auto get = [&](const char* name) -> std::string {
    auto it = p.find(name);
    return it == p.end() ? std::string() : it->second;
  };
  std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  auto line = [&](const std::string& head, const std::string& value) {
    if (!value.empty()) card += head + ":" + escapedText(value) + "\r\n";
  };
  auto structured = [&](const std::string& head, std::initializer_list<const char*> names) {
    bool any = false, first = true;
    std::string value;
    for (const char* name : names) {
      if (!first) value += ';';
      first = false;
      std::string part = get(name);
      any = any || !part.empty();
      value += escapedText(part);
    }
    if (any) card += head + ":" + value + "\r\n";
  };
  auto date = [&](const std::string& head, const std::string& prefix) {
    auto digits = [&](const std::string& name, std::size_t width) {
      std::string s = get((prefix + name).c_str());
      if (s.empty() || s.size() > width ||
          !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string();
      return std::string(width - s.size(), '0') + s;
    };
    const std::string year = digits("Year", 4), month = digits("Month", 2), day = digits("Day", 2);
    std::string value;
    if (!year.empty()) {
      value = year + (month.empty() ? "" : day.empty() ? "-" + month : month + day);
    } else if (!month.empty()) {
      value = "--" + month + day;
    } else if (!day.empty()) {
      value = "---" + day;
    } else {
      return;
    }
    card += head + ";VALUE=DATE:" + value + "\r\n";
  };
  line("FN", get("DisplayName"));
  line("EMAIL;PREF=1", get("PrimaryEmail"));
  line("EMAIL", get("SecondEmail"));
  line("NICKNAME", get("NickName"));
  line("NOTE", get("Notes"));
  structured("ORG", {"Company", "Department"});
  line("TITLE", get("JobTitle"));
  date("BDAY", "Birth");
  date("ANNIVERSARY", "Anniversary");
  structured("N", {"LastName", "FirstName", "AdditionalNames", "NamePrefix", "NameSuffix"});
  structured("ADR;TYPE=home", {"HomePOBox", "HomeAddress2", "HomeAddress", "HomeCity", "HomeState",
                               "HomeZipCode", "HomeCountry"});
  structured("ADR;TYPE=work", {"WorkPOBox", "WorkAddress2", "WorkAddress", "WorkCity", "WorkState",
                               "WorkZipCode", "WorkCountry"});
  line("TEL;TYPE=home", get("HomePhone"));
  line("TEL;TYPE=work", get("WorkPhone"));
  line("TEL;TYPE=fax", get("FaxNumber"));
  line("TEL;TYPE=pager", get("PagerNumber"));
  line("TEL;TYPE=cell", get("CellularNumber"));
  line("URL;TYPE=work", get("WebPage1"));
  line("URL;TYPE=home", get("WebPage2"));
  line("UID", uid);
  card += "END:VCARD\r\n";
  return card;
}

std::expected<std::vector<Card>, std::string> cardsOf(const fs::path& file) {
  auto opened = Database::open(file);
  if (!opened) return std::unexpected(opened.error());
  std::vector<Card> cards;
  if (!*opened) return cards;
  std::vector<std::string> order;
  std::unordered_map<std::string, Properties> byCard;
  auto read = (*opened)->each("SELECT card, name, value FROM properties", {}, [&](const Row& row) {
    std::string card = row.text(0);
    auto [it, added] = byCard.try_emplace(card);
    if (added) order.push_back(card);
    it->second.insert_or_assign(row.text(1), row.text(2));
  });
  if (!read) return std::unexpected(read.error());
  cards.reserve(order.size());
  for (const auto& uid : order) {
    auto& properties = byCard[uid];
    auto vcard = properties.find("_vCard");
    std::string text = vcard != properties.end() && !vcard->second.empty()
                           ? std::move(vcard->second)
                           : cardFromProperties(uid, properties);
    // Thunderbird names each card by its UID, which its text may lack.
    cards.push_back({.text = std::move(text), .name = uid});
  }
  return cards;
}

}  // namespace

AddressBooks addressBooksIn(const fs::path& profile) {
  auto preferences = profilePreferences(profile);
  if (!preferences) return std::unexpected(preferences.error());
  std::vector<AddressBook> result;
  for (auto& book : booksOf(*preferences)) {
    auto cards = cardsOf(profile / book.file);
    if (!cards)
      return std::unexpected("cannot read address book \"" + book.title + "\": " + cards.error());
    result.push_back({.title = std::move(book.title), .cards = std::move(*cards)});
  }
  return result;
}

AddressBooks addressBooks() {
  auto profile = defaultProfile();
  if (!profile) return std::vector<AddressBook>();
  return addressBooksIn(*profile);
}

}  // namespace platform::stores::thunderbird
