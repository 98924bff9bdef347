#pragma once
// KDE's store keeps each event, a series or one of its overrides, as an item
// of its own, a VCALENDAR text with the one component and a copy of each zone
// it names. The stores hand over the components of one UID in one text; here
// a text holds those of up to 200 UIDs with each zone once, so that a zone
// is read once for them all.

#include <string>
#include <vector>

namespace platform::stores::akonadi {

// The items' texts joined: the components of one UID in one text, UIDs in
// order, 200 to a text, with the calendar lines of the text's first item and
// each of their zones once; a UID whose zone a text defines otherwise goes
// to the next. Then, as they came, the texts without a UID, those not framed
// as one VCALENDAR, those with a zone without a name, and those that define
// a zone otherwise than an earlier item of their UID.
std::vector<std::string> oneTextPerUid(std::vector<std::string> items);

}  // namespace platform::stores::akonadi
