#pragma once
// DatabaseClaim: one server's hold on its SQLite database file, so that two servers never
// run on the same file (each would mark the other's stations offline, and both would
// write the same rows).
//
// The hold is an advisory write lock (fcntl) on the whole of a lock file beside the
// database: the database path, resolved through symbolic links, with ".lock" appended.
// The kernel drops the lock when its holder ends in any way, SIGKILL included, so a
// killed server never blocks the next start; the file itself stays and is reused. It
// holds the holder's process id as text, for the operator. SQLite never opens the file
// and the lock never touches the database's own locks: a backup or a reader of the
// database is not held up by it.
//
// Within one process, claims are kept in a table: a second claim of a file that this
// process holds is refused as well (a lock of one process never conflicts with itself).
//
// Contract: `take` claims or says who holds the file; the claim is released when the
// object is destroyed (or `release` runs). Move-only. `take` and the release may run on
// any thread; one object is used by one thread at a time. Blocking system calls only,
// none of which waits.

#include <sys/types.h>

#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

namespace radu::db {

// What stopped a claim.
enum class ClaimRefusal {
  HeldElsewhere,    // another process holds the file
  HeldHere,         // another server run of this process holds it
  LockUnavailable,  // the lock file could not be opened or locked
  LockNotOwned,     // the lock file belongs to another user (or is no plain file)
};

struct ClaimError {
  ClaimRefusal refusal = ClaimRefusal::LockUnavailable;
  pid_t holder = 0;  // HeldElsewhere/HeldHere: the holder's process id (0: not known)
  std::string text;  // the display text, naming the database path as given (normalised)
};

// "Database <path> is in use by another RADU process (pid N)".
std::string database_in_use_text(std::string_view path, pid_t holder);
// "Database <path> is in use by another server run of this process (pid N)".
std::string database_in_use_here_text(std::string_view path, pid_t holder);
// "Database lock <lock path> cannot be taken: <cause>".
std::string database_lock_failed_text(std::string_view lock_path, std::string_view cause);

// Whether other users could reach the database through its folder: the folder of
// `database` (links in its path followed) when its mode lets its group or others write
// (a sticky shared folder such as /tmp included: there another user may plant the
// database's journal or lock file before this server makes it) or it belongs to another
// user than this process's and root. Gives the refusal's text naming the folder, its
// owner and mode and the fix; none when the folder is safe or cannot be read (the open
// reports that).
std::optional<std::string> unsafe_database_folder(const std::filesystem::path& database);

class DatabaseClaim {
 public:
  // Claims the database at `database` (as the connection opens it: relative to the
  // working folder). The lock file is created (owner-only) when missing; a lock file that
  // is a symbolic link is refused, and one that belongs to another user or is no plain
  // file is refused as LockNotOwned (another user could hold it to stop every start).
  static std::expected<DatabaseClaim, ClaimError> take(const std::filesystem::path& database);

  // The lock file that a claim of `database` locks.
  static std::filesystem::path lock_path_of(const std::filesystem::path& database);

  DatabaseClaim(DatabaseClaim&& other) noexcept;
  DatabaseClaim& operator=(DatabaseClaim&& other) noexcept;
  DatabaseClaim(const DatabaseClaim&) = delete;
  DatabaseClaim& operator=(const DatabaseClaim&) = delete;
  ~DatabaseClaim();

  // Releases the claim now; later calls do nothing.
  void release() noexcept;
  [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }

 private:
  DatabaseClaim(int fd, std::string key) : fd_(fd), key_(std::move(key)) {}

  int fd_ = -1;
  std::string key_;  // the lock file's path: this process's table of claims is keyed by it
};

}  // namespace radu::db
