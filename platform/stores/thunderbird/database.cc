#include "platform/stores/thunderbird/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <system_error>

namespace platform::stores::thunderbird {
namespace {

namespace fs = std::filesystem;

// How long a read waits for a lock that a writer holds: Thunderbird's own
// transactions take milliseconds; a database that stays locked longer is
// one that this reader cannot read.
constexpr int busyMilliseconds = 1000;

// Bytes 18 and 19 of the header say 2 for a database in write-ahead-log mode.
bool inWalMode(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<unsigned char, 20> header{};
  ssize_t n = ::pread(fd, header.data(), header.size(), 0);
  ::close(fd);
  return n == static_cast<ssize_t>(header.size()) && header[18] == 2 && header[19] == 2;
}

// A file: URI for the path, with the characters that URIs reserve escaped.
std::string uriOf(const fs::path& path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += digits[c >> 4];
      uri += digits[c & 15];
    }
  }
  return uri;
}

std::string reason(sqlite3* db, int code) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return message ? message : sqlite3_errstr(code);
}

}  // namespace

bool Row::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string Row::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_, column);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::int64_t> Row::integer(int column) const {
  if (isNull(column)) return std::nullopt;
  return sqlite3_column_int64(statement_, column);
}

std::expected<std::optional<Database>, std::string> Database::open(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    if (error && error != std::errc::no_such_file_or_directory)
      return std::unexpected(error.message());
    return std::optional<Database>();
  }
  fs::path wal = path;
  wal += "-wal";
  // Thunderbird leaves an empty log beside each database that it closed.
  // Only a log with frames in it holds what the file does not, and needs
  // the log's shared memory (the -shm file) to be read; an unchanging file
  // takes no locks and makes no -shm file in the user's profile.
  const auto logSize = fs::file_size(wal, error);
  const bool asItStands = !inWalMode(path) || (!error && logSize > 0);
  std::string uri = uriOf(path) + (asItStands ? "?mode=ro" : "?immutable=1");
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Database database(db);
  if (code != SQLITE_OK) return std::unexpected(reason(db, code));
  // A reader must not try to checkpoint the log when it closes: that takes
  // the database's write lock.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db, busyMilliseconds);
  return std::optional<Database>(std::move(database));
}

std::expected<void, std::string> Database::each(const char* sql,
                                                const std::vector<std::string>& parameters,
                                                const std::function<void(const Row&)>& row) const {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr);
  if (code != SQLITE_OK) return std::unexpected(reason(db_.get(), code));
  struct Finalize {
    sqlite3_stmt* s;
    ~Finalize() { sqlite3_finalize(s); }
  } finalize{statement};
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                      static_cast<int>(parameters[i].size()), SQLITE_STATIC);
  }
  const Row current(statement);
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) row(current);
  if (code != SQLITE_DONE) return std::unexpected(reason(db_.get(), code));
  return {};
}

}  // namespace platform::stores::thunderbird
