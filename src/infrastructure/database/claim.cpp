/*
 * Claims a database for one server by locking a file beside it, and judges whether the folder
 * around it is open to other users. A claim passes two gates: a table of paths held by this
 * process, then an fcntl lock that other processes see. The table's mutex is held through the
 * whole of a take and while a release closes and erases, so the table and the kernel's locks
 * change together. The resulting object owns the descriptor, and closing it ends the claim.
 */
#include "infrastructure/database/claim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace radu::db {

namespace {

constexpr std::string_view kLockSuffix = ".lock";
// A lock seen held, then free when asked who holds it, is tried again this many times.
constexpr int kLockAttempts = 3;

// The lock files this process holds, by path.
struct ClaimTable {
  std::mutex mutex;
  std::set<std::string> held;
};

ClaimTable& claim_table() {
  static ClaimTable table;
  return table;
}

std::string pid_text(pid_t pid) { return pid > 0 ? "pid " + std::to_string(pid) : std::string("pid unknown"); }

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// A write lock over the whole file.
struct flock whole_file(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 reaches to the end of the file however far it grows, so an empty lock file is
  // covered too.
  lock.l_len = 0;
  return lock;
}

// The process id the holder wrote into the file, or 0.
pid_t written_pid(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  long value = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    value = value * 10 + (buf[i] - '0');
    // Checked at each digit, so a long run of digits cannot overflow a 64-bit value. "4217\n"
    // gives 4217; a text with no leading digit gives 0.
    if (value > 0x3fffffff) return 0;
  }
  return static_cast<pid_t>(value);
}

// A lock attempt: taken, held by `holder` (0: not known), or failed with `error`.
struct LockOutcome {
  bool locked = false;
  pid_t holder = 0;
  int error = 0;
};

// Tries to lock without waiting and, on a conflict, asks the kernel who is in the way. The holder
// may let go between the two calls, hence the loop.
LockOutcome lock_file(int fd) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) == 0) return {true, 0, 0};
    // POSIX allows either code for a lock held by someone else; other codes are real failures.
    if (errno != EAGAIN && errno != EACCES) return {false, 0, errno};
    struct flock probe = whole_file(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &probe) != 0) return {false, 0, errno};
    if (probe.l_type == F_UNLCK) continue;  // released in between: try again
    // The kernel names the holder; one in another process-id space shows as 0.
    return {false, probe.l_pid > 0 ? probe.l_pid : written_pid(fd), 0};
  }
  // Each try met a conflict that was gone when probed, so the lock is reported as held, with
  // whatever id the file shows.
  return {false, written_pid(fd), 0};
}

}  // namespace

std::string database_in_use_text(std::string_view path, pid_t holder) {
  return "Database " + std::string(path) + " is in use by another RADU process (" + pid_text(holder) + ")";
}

std::string database_in_use_here_text(std::string_view path, pid_t holder) {
  return "Database " + std::string(path) + " is in use by another server run of this process (" + pid_text(holder) +
         ")";
}

std::string database_lock_failed_text(std::string_view lock_path, std::string_view cause) {
  return "Database lock " + std::string(lock_path) + " cannot be taken: " + std::string(cause);
}

namespace {

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::optional<std::string> unsafe_database_folder(const std::filesystem::path& database) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(database, ec).parent_path();
  if (ec || folder.empty()) return std::nullopt;
  struct stat st {};
  // stat follows links, so the folder behind a link is judged. One that cannot be read gives no
  // refusal here.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  const std::string shown = folder.lexically_normal().string();
  const uid_t self = ::geteuid();
  // Root is accepted as owner besides this process's effective user.
  if (st.st_uid != self && st.st_uid != 0) {
    return "Database folder " + shown + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "), who could reach the database: keep the database in a folder of your own or choose another "
           "database path";
  }
  // Either write bit is enough: 0755 passes, 0775 and 1777 are refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "Database folder " + shown + " can be written by other users (mode " + octal_mode(st.st_mode) +
           "), who could plant links or files there to read the database or stop the start: make it writable "
           "by its owner only (chmod go-w " + shown + ") or choose another database path";
  }
  return std::nullopt;
}

std::filesystem::path DatabaseClaim::lock_path_of(const std::filesystem::path& database) {
  std::error_code ec;
  // Resolving links gives two names of one database the same lock: if a.db links to /data/b.db,
  // both lead to /data/b.db.lock. The weak form also accepts a database that does not exist yet.
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(database, ec), ec);
  if (ec || resolved.empty()) resolved = std::filesystem::absolute(database, ec).lexically_normal();
  resolved += std::string(kLockSuffix);
  return resolved;
}

std::expected<DatabaseClaim, ClaimError> DatabaseClaim::take(const std::filesystem::path& database) {
  const std::string shown = database.lexically_normal().string();
  const std::filesystem::path lock_path = lock_path_of(database);
  std::string key = lock_path.string();

  ClaimTable& table = claim_table();
  std::lock_guard guard(table.mutex);
  // Must come before the open: fcntl locks belong to the process, and closing any descriptor of
  // the file drops them. A second take that opened and closed the file would end the first claim's
  // lock.
  if (table.held.contains(key)) {
    return std::unexpected(ClaimError{ClaimRefusal::HeldHere, ::getpid(), database_in_use_here_text(shown, ::getpid())});
  }
  // Opened for reading and writing because a write lock needs a writable descriptor and
  // written_pid reads from it. It is not truncated here, as the file may still show a live
  // holder's id.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Saved at once, since building the texts may change errno.
    const int error = errno;
    return std::unexpected(
        ClaimError{ClaimRefusal::LockUnavailable, 0, database_lock_failed_text(key, errno_text(error))});
  }
  // Another user's file (which could be held open and locked by them) or no plain file.
  if (struct stat st {}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    const std::string owner = st.st_uid == ::geteuid() ? std::string("it is no plain file")
                                                        : "it belongs to uid " + std::to_string(st.st_uid);
    ::close(fd);
    return std::unexpected(ClaimError{
        ClaimRefusal::LockNotOwned, 0,
        database_lock_failed_text(key, owner + ", not to this server's user: remove it or choose another database path")});
  }
  const LockOutcome outcome = lock_file(fd);
  if (!outcome.locked) {
    ::close(fd);
    if (outcome.error != 0) {
      return std::unexpected(
          ClaimError{ClaimRefusal::LockUnavailable, 0, database_lock_failed_text(key, errno_text(outcome.error))});
    }
    return std::unexpected(
        ClaimError{ClaimRefusal::HeldElsewhere, outcome.holder, database_in_use_text(shown, outcome.holder)});
  }
  // The holder's id, for the operator who looks; the lock is what counts, so a failed
  // write is no failure of the claim.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, or "99\n" written over "12345\n" would leave "99\n45\n". The negation keeps
  // compilers from warning about the ignored result, which a bare void cast may not do.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  // Must copy the key before the next line moves it away.
  table.held.insert(key);
  return DatabaseClaim(fd, std::move(key));
}

DatabaseClaim::DatabaseClaim(DatabaseClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), key_(std::move(other.key_)) {}

DatabaseClaim& DatabaseClaim::operator=(DatabaseClaim&& other) noexcept {
  if (this != &other) {
    // Gives up this object's own claim first; overwriting fd_ would leak the descriptor and keep
    // its lock.
    release();
    fd_ = std::exchange(other.fd_, -1);
    key_ = std::move(other.key_);
  }
  return *this;
}

DatabaseClaim::~DatabaseClaim() { release(); }

void DatabaseClaim::release() noexcept {
  // This return must precede the mutex: take destroys its moved-from temporary while still holding
  // it, and locking again would deadlock.
  if (fd_ < 0) return;
  ClaimTable& table = claim_table();
  // Close and erase form one step. If a take could slip in after the erase but before the close,
  // that close would drop the new claim's lock.
  std::lock_guard guard(table.mutex);
  // Closing the only descriptor of the file drops the lock.
  ::close(fd_);
  fd_ = -1;
  table.held.erase(key_);
}

}  // namespace radu::db
