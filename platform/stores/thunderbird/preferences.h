#pragma once
// Thunderbird's preference files (prefs.js, user.js): statements of the form
// user_pref("name", value); with a string, an integer or a boolean value, as
// Thunderbird writes them. The file is outside input: it is read as data,
// never run. A statement that does not parse is passed over up to the next
// ";" or line end, and the rest still counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::stores::thunderbird {

using PreferenceValue = std::variant<std::string, std::int64_t, bool>;

class Preferences {
 public:
  // Reads one file's text into these preferences; a later statement for a
  // name replaces an earlier one (user.js after prefs.js).
  void read(std::string_view text);
  void set(std::string name, PreferenceValue value);

  // The value of `name` when it is set and of that kind.
  std::optional<std::string> text(const std::string& name) const;
  std::optional<std::int64_t> integer(const std::string& name) const;
  std::optional<bool> boolean(const std::string& name) const;

  // Every preference whose name begins with `prefix`, in name order.
  template <class F>
  void eachWithPrefix(std::string_view prefix, F&& visit) const {
    for (auto it = values_.lower_bound(std::string(prefix));
         it != values_.end() && std::string_view(it->first).starts_with(prefix); ++it) {
      visit(it->first, it->second);
    }
  }

  std::size_t size() const { return values_.size(); }

 private:
  std::map<std::string, PreferenceValue, std::less<>> values_;
};

}  // namespace platform::stores::thunderbird
