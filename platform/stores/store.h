#pragma once
// What every store of address books and calendars reduces to: collections,
// each with the title that its desktop shows and the vCard or iCalendar texts
// that it holds. The contacts and calendar stand-ins parse and expand those
// texts alike, whatever store they came from, so that the same data gives the
// same document from every store.
//
// A store that is not there (no session bus, no service on it, no profile, its
// libraries not installed) gives no collections and no failure, quickly. A
// store that is there but cannot be read, or stops answering, gives a
// sentence for the user.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace platform::stores {

struct Card {
  // One vCard; of the files, a whole .vcf file, which may hold several.
  std::string text;
  // Stands in for a UID the card lacks: stable from run to run and unique
  // among the store's cards (the book's id, "#", the card's place in it).
  // When the text holds several cards, "#" and each one's place follow.
  std::string name;
  // The name's second choice, when another card has taken it (a file's whole
  // path); none when empty.
  std::string longName;
};

struct AddressBook {
  std::string title;
  std::vector<Card> cards;  // in the store's order
  // Set when the book could not be read whole: the read fails here, with
  // this sentence, after the cards before it.
  std::optional<std::string> failure;
};

struct Calendar {
  std::string title;
  // VCALENDAR texts. Every component of one UID (a master with its
  // overrides) is in the same text, with the VTIMEZONEs that it names.
  std::vector<std::string> texts;
  // For each text, what names its events that lack a UID; the title for a
  // text that has none here.
  std::vector<std::string> names;
  // The X-WR-CALNAME of its texts titles it, when one has it, before `title`
  // (a folder of files without a display name).
  bool titledByTexts = false;
  // Its store's place in the order of stores, which the stores set: an event
  // that an earlier store gave is not given again by a later one.
  std::size_t store = 0;
};

using AddressBooks = std::expected<std::vector<AddressBook>, std::string>;
using Calendars = std::expected<std::vector<Calendar>, std::string>;

}  // namespace platform::stores
