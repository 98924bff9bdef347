#pragma once
// KDE's store keeps each event, a series or one of its overrides, as an item
// of its own, a VCALENDAR text with the one component and its zones. The
// stores hand over the components of one UID in one text.

#include <string>
#include <vector>

namespace platform::stores::akonadi {

// The items' texts, those of one UID joined into the first one's calendar,
// in UID order, then the texts without a UID and those not framed as one
// VCALENDAR each, as they came.
std::vector<std::string> oneTextPerUid(std::vector<std::string> items);

}  // namespace platform::stores::akonadi
