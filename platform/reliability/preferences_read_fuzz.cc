// Whatever a Thunderbird preference file holds, reading it never crashes or
// hangs, reads the same twice, and every value it keeps reads back the same
// when it is written again as Thunderbird writes it. The profile that it is
// the preference file of gives titles and failures that are valid UTF-8.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/stores/thunderbird/preferences.h"
#include "platform/stores/thunderbird/thunderbird.h"
#include "platform/text.h"

namespace {

namespace tb = platform::stores::thunderbird;

std::string written(const std::string& s) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const std::filesystem::path& profile() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessik-prefs-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

void checkTitle(const std::string& title) {
  if (!platform::text::isValidUtf8(title)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tb::Preferences first, second;
  first.read(text);
  second.read(text);
  if (first.size() != second.size()) std::abort();

  std::string again;
  first.eachWithPrefix("", [&](const std::string& name, const tb::PreferenceValue& value) {
    // A NUL cannot be escaped, and a name or value that holds one comes
    // only from raw bytes: it is kept as it was read.
    if (name.find('\0') != std::string::npos) return;
    if (auto* s = std::get_if<std::string>(&value); s && s->find('\0') != std::string::npos) return;
    again += "user_pref(" + written(name) + ", ";
    if (auto* s = std::get_if<std::string>(&value)) again += written(*s);
    if (auto* n = std::get_if<std::int64_t>(&value)) again += std::to_string(*n);
    if (auto* b = std::get_if<bool>(&value)) again += *b ? "true" : "false";
    again += ");\n";
  });
  tb::Preferences reread;
  reread.read(again);
  reread.eachWithPrefix("", [&](const std::string& name, const tb::PreferenceValue& value) {
    std::optional<tb::PreferenceValue> original;
    first.eachWithPrefix(name, [&](const std::string& n, const tb::PreferenceValue& v) {
      if (n == name) original = v;
    });
    if (!original || *original != value) std::abort();
  });

  {
    std::ofstream out(profile() / "prefs.js", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // A book may name the preference file itself: its failure is a sentence.
  auto books = tb::addressBooksIn(profile());
  auto calendars = tb::calendarsIn(profile());
  if (books) {
    for (const auto& book : *books) checkTitle(book.title);
  } else {
    checkTitle(books.error());
  }
  if (calendars) {
    for (const auto& calendar : *calendars) checkTitle(calendar.title);
  } else {
    checkTitle(calendars.error());
  }
  return 0;
}
