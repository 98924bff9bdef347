#pragma once
// The address books of the desktop's own store (Evolution Data Server): every
// enabled one, in the registry's order, each contact as the vCard text that
// the store holds, so that it goes through the same parsing as a card file.
//
// Safe from any thread; the store is read on a thread of its own.

#include <expected>
#include <string>
#include <vector>

namespace platform::contacts {

struct DesktopCard {
  std::string text;  // one vCard
  // Stands in for a UID the card lacks: the address book's UID, "#" and the
  // card's 1-based position in it.
  std::string name;
};

// No cards, without failure, where there is no session bus or no store on
// it. Fails with a sentence for the user when the store is there but an
// address book cannot be read, or does not answer within the store's limit.
std::expected<std::vector<DesktopCard>, std::string> desktopCards();

}  // namespace platform::contacts
