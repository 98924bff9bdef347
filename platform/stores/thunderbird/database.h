#pragma once
// A Thunderbird database (the address books' abook*.sqlite, the calendars'
// local.sqlite and cache.sqlite), read while Thunderbird may have it open.
//
// It is opened read-only and never locked for writing. Thunderbird keeps
// them in write-ahead-log mode. While the -wal file beside a database holds
// frames (Thunderbird has it open and is writing, or stopped without
// closing it), it is read through the log as SQLite's readers do, with a
// reader's shared locks only, so that what Thunderbird has committed counts
// and what it is still writing does not. An empty or missing log (what
// Thunderbird leaves when it closes a database) holds nothing the file does
// not: the file is then read as an unchanging one, which takes no lock and
// leaves no -shm file in the profile.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::stores::thunderbird {

class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
  bool isNull(int column) const;
  std::string text(int column) const;                     // "" for NULL
  std::optional<std::int64_t> integer(int column) const;  // none for NULL

 private:
  sqlite3_stmt* statement_;
};

class Database {
 public:
  // None, without failure, when the file does not exist (Thunderbird makes
  // it when it first needs it). Otherwise the database, or SQLite's reason
  // why it cannot be read ("file is not a database").
  static std::expected<std::optional<Database>, std::string> open(
      const std::filesystem::path& path);

  // Runs `sql` with `parameters` bound as texts, and calls `row` for each
  // row. Fails with SQLite's reason (a damaged page, a lock held for longer
  // than a reader waits).
  std::expected<void, std::string> each(const char* sql, const std::vector<std::string>& parameters,
                                        const std::function<void(const Row&)>& row) const;

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace platform::stores::thunderbird
