#pragma once
// A calendar file cut off before its end (a download or a copy that broke
// off) lacks its last END lines, and libical then gives nothing of it at all.
// What is complete of it still counts.

#include <string>

namespace platform::calendar {

// When `icalendar` ends inside a component: cuts it after the last line at
// which only its VCALENDAR (or nothing) was open, so that the component that
// was cut off goes, and closes that VCALENDAR. A component that is not
// closed, and whose END closes one that encloses it, counts as closed there;
// a stray END changes nothing in a complete file, and is left out of what is
// kept of a cut-off one. Any other text stays as it is.
void keepCompleteComponents(std::string& icalendar);

}  // namespace platform::calendar
