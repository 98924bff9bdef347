#include "platform/stores/files/files.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "platform/dispatch/parallel.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform::stores::files {
namespace {

namespace fs = std::filesystem;

using platform::files::StoreFolder;
using platform::text::validText;

// File and folder names are bytes; in a document they must be text.
std::string nameText(const fs::path& path) { return validText(path.string()); }

std::string cannotRead(const fs::path& path, const std::error_code& error) {
  return "cannot read " + nameText(path) + ": " + error.message();
}

bool hasItemExtension(const fs::path& path, std::string_view extension) {
  auto name = path.filename().string();
  return !name.empty() && name.front() != '.' && platform::files::hasExtension(name, extension);
}

// The card files of one collection, in path order; a directory is searched
// with its sub-folders, a file named directly is taken whatever its name.
std::expected<std::vector<fs::path>, std::string> cardFiles(const StoreFolder& collection) {
  std::error_code error;
  auto status = fs::status(collection.path, error);
  if (error) {
    if (collection.isDefault && error == std::errc::no_such_file_or_directory) {
      return std::vector<fs::path>{};
    }
    return std::unexpected(cannotRead(collection.path, error));
  }
  if (!fs::is_directory(status)) return std::vector<fs::path>{collection.path};
  std::vector<fs::path> files;
  fs::recursive_directory_iterator it(collection.path, error), end;
  if (error) return std::unexpected(cannotRead(collection.path, error));
  for (; it != end; it.increment(error)) {
    if (error) break;
    if (it->path().filename().string().starts_with('.')) {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (hasItemExtension(it->path(), "vcf") && it->is_regular_file(error)) {
      files.push_back(it->path());
    }
  }
  if (error) return std::unexpected(cannotRead(collection.path, error));
  std::sort(files.begin(), files.end());
  return files;
}

// The cards of one collection's files, read by a few threads: reading is
// much of the work, and each file stands alone.
std::expected<std::vector<Card>, std::string> cardsOf(const std::vector<fs::path>& files) {
  std::vector<Card> cards(files.size());
  std::vector<std::optional<std::string>> errors(files.size());
  constexpr std::size_t filesPerThread = 256;
  const std::size_t threads = std::min<std::size_t>(
      {platform::dispatch::usableCores(), 8, files.size() / filesPerThread + 1});
  platform::dispatch::parallelFor(files.size(), threads, [&](std::size_t) {
    return [&](std::size_t i) {
      auto bytes = platform::files::readWholeFile(files[i]);
      if (!bytes) {
        errors[i] = cannotRead(files[i], bytes.error());
        return true;
      }
      // The vCard library counts in int.
      if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        errors[i] = cannotRead(files[i], std::make_error_code(std::errc::file_too_large));
        return true;
      }
      fs::path withoutExtension = files[i];
      withoutExtension.replace_extension();
      cards[i] = {std::move(*bytes), nameText(files[i].stem()), nameText(withoutExtension)};
      return true;
    };
  });
  for (auto& error : errors) {
    if (error) return std::unexpected(std::move(*error));
  }
  return cards;
}

struct CalendarFolder {
  std::string name;             // the directory's name, the title of last resort
  std::vector<fs::path> files;  // in name order
  std::optional<std::string> displayName;
};

std::optional<std::string> displayNameOf(const fs::path& directory) {
  std::error_code error;
  if (!fs::is_regular_file(directory / "displayname", error)) return std::nullopt;
  auto text = platform::files::readWholeFile(directory / "displayname");
  if (!text) return std::nullopt;
  auto name =
      platform::text::trimmed(validText(*text), platform::text::TrimSet::whitespaceAndNewlines);
  if (name.empty()) return std::nullopt;
  return name;
}

// The calendars below `root`: each directory that holds calendar files, its
// files in name order. Unreadable directories are passed over.
void addCalendarsUnder(const fs::path& root, std::vector<CalendarFolder>& result) {
  std::error_code error;
  std::map<fs::path, std::vector<fs::path>> byDirectory;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with('.')) {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (hasItemExtension(it->path(), "ics") && it->is_regular_file(error)) {
      byDirectory[it->path().parent_path()].push_back(it->path());
    }
  }
  for (auto& [directory, files] : byDirectory) {
    std::sort(files.begin(), files.end());
    result.push_back(
        {validText(directory.filename().string()), std::move(files), displayNameOf(directory)});
  }
}

std::vector<CalendarFolder> calendarFolders() {
  std::vector<CalendarFolder> result;
  for (const auto& folder : platform::files::storeFolders("VESSIK_CALENDARS_PATH", ".calendars")) {
    const fs::path& root = folder.path;
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
      result.push_back({validText(root.stem().string()), {root}, std::nullopt});
    } else if (fs::is_directory(root, error)) {
      addCalendarsUnder(root, result);
    }
  }
  return result;
}

}  // namespace

AddressBooks addressBooks() {
  std::vector<AddressBook> books;
  for (const auto& collection :
       platform::files::storeFolders("VESSIK_CONTACTS_PATH", ".contacts")) {
    auto files = cardFiles(collection);
    auto cards = files ? cardsOf(*files) : std::unexpected(files.error());
    if (!cards) {
      books.push_back({nameText(collection.path), {}, cards.error()});
      break;
    }
    books.push_back({nameText(collection.path), std::move(*cards), std::nullopt});
  }
  return books;
}

Calendars calendars() {
  std::vector<Calendar> calendars;
  for (auto& folder : calendarFolders()) {
    Calendar calendar;
    calendar.title = folder.displayName.value_or(folder.name);
    calendar.titledByTexts = !folder.displayName;
    for (const auto& file : folder.files) {
      auto text = platform::files::readWholeFile(file);
      if (!text) continue;
      calendar.texts.push_back(std::move(*text));
      calendar.names.push_back(validText(file.stem().string()));
    }
    calendars.push_back(std::move(calendar));
  }
  return calendars;
}

}  // namespace platform::stores::files
