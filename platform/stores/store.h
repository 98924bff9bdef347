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

#include <expected>
#include <string>
#include <vector>

namespace platform::stores {

struct Card {
  std::string text;  // one vCard
  // Stands in for a UID the card lacks: stable from run to run and unique
  // among the store's cards (the book's id, "#", the card's place in it).
  std::string name;
};

struct AddressBook {
  std::string title;
  std::vector<Card> cards;  // in the store's order
};

struct Calendar {
  std::string title;
  // VCALENDAR texts. Every component of one UID (a master with its
  // overrides) is in the same text, with the VTIMEZONEs that it names.
  std::vector<std::string> texts;
};

using AddressBooks = std::expected<std::vector<AddressBook>, std::string>;
using Calendars = std::expected<std::vector<Calendar>, std::string>;

}  // namespace platform::stores
