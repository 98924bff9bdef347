#pragma once
// Asks the user a yes-or-no question about a permission.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Where the user may be asked (see settings.h for where it comes from).
struct Asking {
  bool graphicalSession = false;                      // one that shows dialogs
  std::vector<std::filesystem::path> programFolders;  // where dialog programs are found, in order
};

// Asks with a desktop dialog in a graphical session when zenity (or else
// kdialog) is found in one of the program folders, run directly with fixed
// arguments and its output discarded; otherwise on the controlling terminal,
// where a line beginning with y or Y is a yes, any other line a no, and the end
// of input no answer; with neither, there is no answer. Blocks until answered.
Reply askUser(const Question& question, const Asking& asking);

}  // namespace platform::consent
