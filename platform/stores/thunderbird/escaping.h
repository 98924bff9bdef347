#pragma once
// Text values of vCard and iCalendar, which escape alike: a backslash before
// "\", ";" and ",", and "\n" for a line end (CR LF, CR or LF).

#include <string>
#include <string_view>

namespace platform::stores::thunderbird {

std::string escapedText(std::string_view value);

}  // namespace platform::stores::thunderbird
