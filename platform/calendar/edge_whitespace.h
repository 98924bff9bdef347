#pragma once
// libical trims the values it reads: "LOCATION: " gives no location, and
// "SUMMARY:  two spaces " gives "two spaces". Event text is kept as written,
// so before parsing, the spaces and tabs at either end of a text value are
// escaped ("\ " and "\t", which libical reads as a space and a tab and does
// not trim), and a
// value that ends in one is closed by a lone backslash, which libical reads
// as nothing.

#include <string>
#include <string_view>

namespace platform::calendar {

// `icalendar` with the SUMMARY, LOCATION and DESCRIPTION values whose ends
// are spaces or tabs escaped so; such a property comes out on one line
// (unfolded). Every other byte is unchanged.
std::string withEdgeWhitespaceKept(std::string_view icalendar);

}  // namespace platform::calendar
