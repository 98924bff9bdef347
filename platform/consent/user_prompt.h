#pragma once
// Asks the user a yes-or-no question about a permission.

#include <optional>
#include <string>

namespace platform::consent {

enum class Answer { yes, no, none };

struct Question {
  std::string title;     // the program's name, shown as the dialog's title
  std::string headline;  // what is asked for: "\"Vessik\" would like to access your contacts."
  std::string reason;    // the usage sentence of the program's property list
};

struct Reply {
  Answer answer = Answer::none;
  std::optional<std::string> error;  // why there is no answer, when there is none
};

// Asks with a desktop dialog when DISPLAY or WAYLAND_DISPLAY is set and
// zenity (or else kdialog) is found on PATH, run directly with fixed
// arguments and its output discarded; otherwise on the controlling terminal,
// where a line beginning with y or Y is a yes, any other line a no, and the end
// of input no answer; with neither, there is no answer. Blocks until answered.
Reply askUser(const Question& question);

}  // namespace platform::consent
