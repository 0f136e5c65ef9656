/*
 * Runs SQL for a Connection on SQLite, handing the call to the pg_ session instead when the
 * connection has one. A run leases a prepared statement from the connection's cache, binds the
 * parameters, steps it under the write gate and resets it before the gate goes. Errors become
 * DbErrors whose fault comes from SQLite's extended code. The gate is shared between connections:
 * a single statement holds it for its steps, BEGIN keeps it until the transaction ends, and a
 * read-only operation holds it shared throughout. in_gated_transaction_, gate_depth_ and
 * read_only_ record which of these holds, so that a connection does not lock the gate twice.
 */
#include "infrastructure/database/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace radu::db {
namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// A failure on the way to a result: its text and what it means (DbError's fault).
struct SqliteFailure {
  std::string text;
  // Stays Other for failures found here rather than by SQLite, such as an empty statement or a
  // wrong parameter count.
  DbFault fault = DbFault::Other;
};

// The failure SQLite reports on `db` (none: it could not allocate one).
SqliteFailure sqlite_failure(sqlite3* db) {
  return {sqlite_error_text(db), db ? fault_of_sqlite_code(sqlite3_extended_errcode(db)) : DbFault::Storage};
}

// The same failure becomes an execution or a query error according to the public call that met it.
DbError execution_error(SqliteFailure f) { return DbError::execution(std::move(f.text), f.fault); }
DbError query_error(SqliteFailure f) { return DbError::query(std::move(f.text), f.fault); }

std::expected<StmtPtr, SqliteFailure> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db));
  StmtPtr owned(stmt);
  // SQLite answers OK with no statement for blank or comment-only text, so a null must be caught
  // apart from rc.
  if (!owned) return std::unexpected(SqliteFailure{"empty statement"});
  return owned;
}

// Binds by position, after the count is checked: SQLite would run a parameter left unbound as NULL
// without complaint. Two placeholders and one value give "statement expects 2 parameters, 1
// given".
std::expected<void, SqliteFailure> bind_all(sqlite3* db, sqlite3_stmt* stmt, std::span<const Value> params) {
  if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt)) {
    return std::unexpected(SqliteFailure{"statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                                         " parameters, " + std::to_string(params.size()) + " given"});
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to index 1.
    const int idx = static_cast<int>(i) + 1;
    // The bind call is chosen at compile time from the type the Value holds. What is not null, an
    // integer or a double goes to the text branch, so a new alternative in Value needs a branch of
    // its own unless it is text with data() and size().
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Null>) {
            return sqlite3_bind_null(stmt, idx);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return sqlite3_bind_int64(stmt, idx, v);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt, idx, v);
          } else {
            // The parameters outlive the run (see execute and query): no copy.
            return sqlite3_bind_text64(stmt, idx, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
          }
        },
        params[i].variant());
    if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db));
  }
  return {};
}

// Limits only the statements cached by text. Nothing is evicted: once 256 texts are kept, a new
// one is prepared for each run and finalized after it. Statements with a StatementKey are not
// counted.
constexpr std::size_t kCachedStatements = 256;

}  // namespace

// Owns one connection's kept statements. Leases hold pointers to the entries, so both containers
// must keep an entry's address as they grow; an unordered_map does so even when it rehashes.
struct StatementCache {
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    // Set while a lease holds the statement. A second run of the same SQL meanwhile, such as one
    // made from a row callback, gets a statement of its own and does not disturb the outer run's
    // position.
    bool busy = false;
  };
  std::unordered_map<std::string, Entry> entries;
  // By StatementKey number; a deque, so that growing it moves no entry that is lent out.
  std::deque<Entry> keyed;

  ~StatementCache() {
    for (auto& [sql, e] : entries) sqlite3_finalize(e.stmt);
    // A slot whose key was never run on this connection has a null statement, which
    // sqlite3_finalize ignores.
    for (auto& e : keyed) sqlite3_finalize(e.stmt);
  }
};

namespace {
// Shared by the whole process: the numbers run from 0 without gaps, so each connection can use
// them as indexes into its own `keyed`.
std::atomic<std::uint32_t> next_statement_key{0};
}  // namespace

// The atomic increment gives distinct numbers to keys built on different threads; the third key
// built gets number 2.
StatementKey::StatementKey(std::string sql) : sql_(std::move(sql)), id_(next_statement_key.fetch_add(1)) {}

// Defined where StatementCache is a complete type, so that delete runs its destructor and
// finalizes the statements.
void StatementCacheDeleter::operator()(StatementCache* cache) const { delete cache; }

// A statement for one run: a cached one (reset and unbound when the lease ends) or one
// of its own (finalized).
class Connection::Lease {
 public:
  // Either `entry` is set and the cache owns the statement, or `entry` is null and `own` holds it.
  Lease(StatementCache::Entry* entry, StmtPtr own) : entry_(entry), own_(std::move(own)) {}
  // The source loses its entry, so that its destructor does not reset the statement or clear
  // `busy` under the new holder.
  Lease(Lease&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)), own_(std::move(other.own_)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Lease& operator=(Lease&&) = delete;
  // Resetting leaves the bindings in place, and text is bound by pointer into the caller's
  // parameters, so they are cleared before the entry is free for another run. A statement of the
  // lease's own is finalized by own_.
  ~Lease() {
    if (!entry_) return;
    sqlite3_reset(entry_->stmt);
    sqlite3_clear_bindings(entry_->stmt);
    entry_->busy = false;
  }
  sqlite3_stmt* get() const { return entry_ ? entry_->stmt : own_.get(); }

 private:
  StatementCache::Entry* entry_;
  StmtPtr own_;
};

namespace {
using Lease = Connection::Lease;

// Prepares a statement for the cache; the flag tells SQLite that it will be kept for long. The
// result is a bare pointer, so the caller must put it into an entry, whose cache finalizes it.
std::expected<sqlite3_stmt*, SqliteFailure> prepare_kept(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db));
  if (!stmt) return std::unexpected(SqliteFailure{"empty statement"});
  return stmt;
}

std::expected<Lease, SqliteFailure> lease_own(sqlite3* db, std::string_view sql) {
  auto own = prepare(db, sql);
  if (!own) return std::unexpected(own.error());
  return Lease(nullptr, std::move(*own));
}

// A free cached statement is reused and an unknown text is added while there is room. A busy text
// or a full cache falls through to a statement used for this run only.
std::expected<Lease, SqliteFailure> lease_statement(sqlite3* db, StatementCache& cache, std::string_view sql) {
  const std::string key(sql);
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    if (!it->second.busy) {
      it->second.busy = true;
      return Lease(&it->second, nullptr);
    }
  } else if (cache.entries.size() < kCachedStatements) {
    // Prepared before the entry is made, so that SQL that fails to compile leaves no entry with a
    // null statement behind.
    auto stmt = prepare_kept(db, sql);
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto& entry = cache.entries[key];
    entry.stmt = *stmt;
    entry.busy = true;
    return Lease(&entry, nullptr);
  }
  return lease_own(db, sql);
}

// Finds the statement by the key's number, without hashing or copying the SQL. It is prepared at
// the key's first run on this connection, and again at the next run if that failed.
std::expected<Lease, SqliteFailure> lease_statement(sqlite3* db, StatementCache& cache, const StatementKey& key) {
  // With 3 slots, key number 7 grows the deque to 8; slots 3 to 6 stay empty until their keys are
  // run.
  if (key.id() >= cache.keyed.size()) cache.keyed.resize(key.id() + 1);
  auto& entry = cache.keyed[key.id()];
  if (entry.busy) return lease_own(db, key.sql());
  if (!entry.stmt) {
    auto stmt = prepare_kept(db, key.sql());
    if (!stmt) return std::unexpected(std::move(stmt).error());
    entry.stmt = *stmt;
  }
  entry.busy = true;
  return Lease(&entry, nullptr);
}

// SQLite's memory statistics take a global lock on every allocation; the server does not
// read them. Set once, before the library initializes.
void configure_sqlite_once() {
  static std::once_flag once;
  // SQLite refuses the setting once it is initialized. The result is ignored because only the cost
  // of the statistics depends on it.
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The database holds password, key and station password hashes: a file that does not
// exist yet is made here, empty and readable by its owner only (SQLite reads an empty
// file as a new database, and gives its journals the database file's mode). An existing
// file keeps its mode; any failure is left to SQLite's own open to report.
void create_owner_only(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  // O_EXCL makes the call fail when the name exists, even as a link, so an existing file is
  // neither opened nor changed. The process's umask can take bits from 0600 but not add any.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

// The path SQLite is given: the file's folder with its links resolved (a link anywhere
// in the path is refused when SQLite opens without following links), the file's own name
// as given, so that a link in the file's place is refused. Special names and a folder
// that cannot be resolved are left as they are (the open reports them).
std::string unlinked_folder_path(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) return path;
  std::error_code ec;
  const std::filesystem::path given(path);
  // Made absolute first, because a bare name such as "a.db" has an empty parent, which canonical
  // cannot resolve. If "data" links to "/srv/x", "data/a.db" becomes "/srv/x/a.db".
  const std::filesystem::path folder = std::filesystem::canonical(std::filesystem::absolute(given, ec).parent_path(), ec);
  if (ec || !given.has_filename()) return path;
  return (folder / given.filename()).string();
}
}  // namespace

// Takes ownership of `db`, which may be null after a failed open.
Connection::Connection(sqlite3* db) : db_(db), statements_(new StatementCache()) {}
Connection::Connection(std::unique_ptr<PgSession, PgSessionDeleter> pg) : pg_(std::move(pg)) {}

std::string_view stored_type_name(StoredType t) {
  switch (t) {
    case StoredType::Null: return "NULL";
    case StoredType::Integer: return "INTEGER";
    case StoredType::Real: return "REAL";
    case StoredType::Text: return "TEXT";
    case StoredType::Blob: return "BLOB";
  }
  return "?";
}

// Adds the extended code to SQLite's message, as in "UNIQUE constraint failed: t.a (SQLite error
// 2067)". It describes the latest failure on the handle, so it must be read before another call
// replaces that.
std::string sqlite_error_text(sqlite3* db) {
  std::string text = db ? sqlite3_errmsg(db) : "out of memory";
  if (db) text += " (SQLite error " + std::to_string(sqlite3_extended_errcode(db)) + ")";
  return text;
}

int Row::column_count() const { return pg_ ? pg_column_count() : sqlite3_column_count(stmt_); }

std::string_view Row::column_name(int i) const {
  if (pg_) return pg_column_name(i);
  const char* n = sqlite3_column_name(stmt_, i);
  // SQLite returns null when it cannot allocate the name; the caller then sees an empty one.
  return n ? std::string_view(n) : std::string_view();
}

// Compares names exactly, case included, and returns the first match when two columns share a
// name.
std::optional<int> Row::index_of(std::string_view name) const {
  const int n = column_count();
  for (int i = 0; i < n; ++i) {
    if (column_name(i) == name) return i;
  }
  return std::nullopt;
}

StoredType Row::type(int i) const {
  if (pg_) return pg_type(i);
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return StoredType::Integer;
    case SQLITE_FLOAT: return StoredType::Real;
    case SQLITE_TEXT: return StoredType::Text;
    case SQLITE_BLOB: return StoredType::Blob;
    default: return StoredType::Null;
  }
}

// On SQLite a value of another type is converted, and NULL reads as 0; type() tells a NULL from a
// stored zero.
std::int64_t Row::int64(int i) const { return pg_ ? pg_int64(i) : sqlite3_column_int64(stmt_, i); }
double Row::real(int i) const { return pg_ ? pg_real(i) : sqlite3_column_double(stmt_, i); }

std::string Row::text(int i) const { return std::string(text_view(i)); }

// On SQLite the view points into the statement's memory and ends with the next step or reset;
// text() makes a copy that can be kept. NULL and an empty string both give an empty view.
std::string_view Row::text_view(int i) const {
  if (pg_) return pg_text_view(i);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // Asked after sqlite3_column_text, so that the length is that of the UTF-8 text, after any
  // conversion.
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

// The type is read first, because SQLite leaves it undefined once a column has been converted. A
// blob comes back as text holding its bytes.
Value Row::value(int i) const {
  switch (type(i)) {
    case StoredType::Null: return Value();
    case StoredType::Integer: return Value(int64(i));
    case StoredType::Real: return Value(real(i));
    default: return Value(text(i));
  }
}

std::expected<Connection::CheckpointResult, DbError> Connection::checkpoint_passive() {
  int log_frames = 0;
  int checkpointed = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, &checkpointed);
  // Busy is no failure here: a passive checkpoint copies what it can without waiting. A result of
  // 120 and 80 means that 40 frames of the log are not yet in the database file.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) return std::unexpected(DbError::connection(sqlite_error_text(db_)));
  return CheckpointResult{log_frames, checkpointed};
}

// Opens the file and readies the connection; a failure at any step is returned as a connection
// error, and the handle is closed by `conn`.
std::expected<Connection, DbError> Connection::open(const std::string& path, OpenMode mode) {
  configure_sqlite_once();
  // SQLite then does no locking of its own for the connection, so two threads must not use it at
  // the same time.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  // A link in the database file's place is never followed: a planted one would let its
  // maker read the database.
  flags |= SQLITE_OPEN_NOFOLLOW;
  const std::string opened = unlinked_folder_path(path);
  if (mode == OpenMode::ReadWriteCreate) create_owner_only(opened);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(opened.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is looked at: SQLite usually gives a handle even when the open fails, and it
  // must be closed.
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(DbError::connection(sqlite_error_text(raw)));
  sqlite3_extended_result_codes(raw, 1);
  // Makes SQLite retry for up to kBusyTimeout on a lock held by another connection before it
  // reports busy.
  sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count()));
  // Foreign keys are a setting of the connection, not of the file, so each open turns them on.
  if (auto r = conn.execute("PRAGMA foreign_keys = ON"); !r) {
    return std::unexpected(DbError::connection(r.error().message()));
  }
  // Reading a page proves that the file is an SQLite database.
  if (auto r = conn.query("SELECT count(*) FROM sqlite_master", {},
                          [](const Row&) { return std::expected<void, DbError>{}; });
      !r) {
    return std::unexpected(DbError::connection(r.error().message()));
  }
  // Skipped for a read-only connection, which could not change the file's journal mode.
  if (mode != OpenMode::ReadOnly) {
    // A server's store: commits go to the write-ahead log, each synced before it returns
    // (one sync a commit instead of the rollback journal's several), and readers never
    // wait for a writer. The mode stays with the file; its -wal and -shm files take the
    // database file's mode, owner-only for a file created here.
    if (auto r = conn.query(kJournalModeWal, {}, [](const Row&) { return std::expected<void, DbError>{}; }); !r) {
      return std::unexpected(DbError::connection(r.error().message()));
    }
    // Unlike the journal mode, this setting is not kept in the file and is made on every open.
    if (auto r = conn.execute(kSynchronousFull); !r) {
      return std::unexpected(DbError::connection(r.error().message()));
    }
  }
  return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (in_gated_transaction_) write_gate_->unlock();
    // The statements belong to the old handle, so they are finalized before it closes.
    statements_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    pg_ = std::move(other.pg_);
    statements_ = std::move(other.statements_);
    write_gate_ = std::move(other.write_gate_);
    // Cleared in the source, so that the gate is unlocked once, by this connection.
    in_gated_transaction_ = std::exchange(other.in_gated_transaction_, false);
  }
  return *this;
}

namespace {
constexpr std::string_view kWriteInReadOnly = "a writing statement in a read-only operation";

// Skips leading blanks and ignores case. " begin immediate" and "BEGIN;" match; "BEGINNING" does
// not, as a letter follows the fifth character.
bool starts_with_begin(std::string_view sql) {
  while (!sql.empty() && (sql.front() == ' ' || sql.front() == '\n' || sql.front() == '\t')) sql.remove_prefix(1);
  if (sql.size() < 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    if (std::toupper(static_cast<unsigned char>(sql[i])) != "BEGIN"[i]) return false;
  }
  return sql.size() == 5 || !std::isalnum(static_cast<unsigned char>(sql[5]));
}
}  // namespace

// The lock kind is not recursive: a thread that holds it shared and asks again while a writer
// waits would deadlock. Connection therefore tests gate_depth_ before it locks.
WriteGate::WriteGate() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // A waiting writer goes before new readers, so a steady read load cannot starve writes.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&lock_, &attr);
  pthread_rwlockattr_destroy(&attr);
}
WriteGate::~WriteGate() { pthread_rwlock_destroy(&lock_); }
// The counter covers the wait only and is lowered once the lock is held. Relaxed order is enough,
// as the lock itself orders the data.
void WriteGate::lock() {
  writers_waiting_.fetch_add(1, std::memory_order_relaxed);
  pthread_rwlock_wrlock(&lock_);
  writers_waiting_.fetch_sub(1, std::memory_order_relaxed);
}
// POSIX requires the thread that locked to unlock, so a gated transaction has to begin and end on
// one thread.
void WriteGate::unlock() { pthread_rwlock_unlock(&lock_); }
void WriteGate::lock_shared() { pthread_rwlock_rdlock(&lock_); }
bool WriteGate::try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
void WriteGate::unlock_shared() { pthread_rwlock_unlock(&lock_); }

// A hold of the gate for one statement's steps.
class Connection::GateHold {
 public:
  // An empty hold, which releases nothing; gate_for returns it when no lock is to be taken for the
  // statement.
  GateHold() = default;
  // `depth` points at the connection's gate_depth_, so the connection must stay in place while the
  // hold lives. It is raised only once the lock is held.
  GateHold(WriteGate* gate, bool shared, int* depth) : gate_(gate), shared_(shared), depth_(depth) {
    if (shared_)
      gate_->lock_shared();
    else
      gate_->lock();
    ++*depth_;
  }
  GateHold(GateHold&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), shared_(o.shared_), depth_(o.depth_) {}
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  GateHold& operator=(GateHold&&) = delete;
  ~GateHold() {
    if (!gate_) return;
    --*depth_;
    if (shared_)
      gate_->unlock_shared();
    else
      gate_->unlock();
  }

 private:
  WriteGate* gate_ = nullptr;
  bool shared_ = false;
  int* depth_ = nullptr;
};

Connection::GateHold Connection::gate_for(sqlite3_stmt* stmt, std::string_view sql) {
  return gate_for(sqlite3_stmt_readonly(stmt) != 0, sql);
}

// Returns an empty hold when there is no gate, when an outer statement or operation already holds
// it, or when a transaction is open. Otherwise a SELECT takes it shared and an UPDATE takes it
// alone.
Connection::GateHold Connection::gate_for(bool reads_only, std::string_view sql) {
  if (!write_gate_ || in_gated_transaction_ || gate_depth_ > 0 || !autocommit()) return {};
  // BEGIN is told by its text and before reads_only is used, because SQLite counts a plain BEGIN
  // as read-only.
  if (starts_with_begin(sql)) {
    write_gate_->lock();
    // The lock outlives this call; release_gate_after_transaction gives it back, even when the
    // BEGIN fails, since no transaction is open then.
    in_gated_transaction_ = true;
    return {};
  }
  return GateHold(write_gate_.get(), reads_only, &gate_depth_);
}

// Puts the gate around a step given by the caller. The hold ends with the inner block, before the
// check for a finished transaction.
std::expected<std::int64_t, DbError> Connection::run_gated(
    bool reads_only, std::string_view sql, const std::function<std::expected<std::int64_t, DbError>()>& step) {
  std::expected<std::int64_t, DbError> result;
  {
    auto gate = gate_for(reads_only, sql);
    result = step();
  }
  release_gate_after_transaction();
  return result;
}

// Called after a run. After BEGIN a transaction is open and the gate stays; after COMMIT, ROLLBACK
// or an error that made the database roll back, none is open and the gate goes.
void Connection::release_gate_after_transaction() {
  if (in_gated_transaction_ && autocommit()) {
    in_gated_transaction_ = false;
    write_gate_->unlock();
  }
}

void Connection::end_open_transaction() {
  // The transaction ends before the gate goes: a writer let in must not meet its lock.
  if ((db_ || pg_) && !autocommit()) (void)execute("ROLLBACK");
  end_read_only();
  // A ROLLBACK that worked has already released the gate through execute; this covers one that
  // failed.
  if (in_gated_transaction_) {
    in_gated_transaction_ = false;
    write_gate_->unlock();
  }
}

// Starts an operation in which writing statements are refused, under one shared hold of the gate
// if there is one. True must be matched by end_read_only; false means that nothing was taken,
// because the connection was already in use this way or, without `wait`, the gate was not free at
// once.
bool Connection::begin_read_only(bool wait) {
  if (read_only_ || in_gated_transaction_ || gate_depth_ > 0 || !autocommit()) return false;
  if (write_gate_) {
    if (wait)
      write_gate_->lock_shared();
    else if (!write_gate_->try_lock_shared())
      return false;
  }
  read_only_ = true;
  // Makes gate_for return an empty hold for the statements that follow, which would otherwise lock
  // the gate again.
  ++gate_depth_;
  return true;
}

// Does nothing when no read-only operation is open, so cleanup paths can call it without asking.
void Connection::end_read_only() {
  if (!read_only_) return;
  read_only_ = false;
  --gate_depth_;
  if (write_gate_) write_gate_->unlock_shared();
}

Connection::~Connection() {
  end_read_only();
  if (in_gated_transaction_) write_gate_->unlock();
  statements_.reset();  // finalized before the handle closes
  if (db_) sqlite3_close_v2(db_);
}

std::expected<std::int64_t, DbError> Connection::execute(std::string_view sql, std::span<const Value> params) {
  // The null key marks SQL given as text, and the null callback marks a run that returns no rows.
  if (pg_) return pg_run(sql, nullptr, params, nullptr);
  auto stmt = lease_statement(db_, *statements_, sql);
  if (!stmt) return std::unexpected(execution_error(std::move(stmt).error()));
  return execute_leased(*stmt, sql, params);
}

std::expected<std::int64_t, DbError> Connection::execute(const StatementKey& key, std::span<const Value> params) {
  if (pg_) return pg_run(key.sql(), &key, params, nullptr);
  auto stmt = lease_statement(db_, *statements_, key);
  if (!stmt) return std::unexpected(execution_error(std::move(stmt).error()));
  return execute_leased(*stmt, key.sql(), params);
}

// Calls on_row for each row in turn. An error from it stops the run and is returned as it is.
std::expected<void, DbError> Connection::query(std::string_view sql, std::span<const Value> params,
                                               const std::function<std::expected<void, DbError>(const Row&)>& on_row) {
  if (pg_) {
    auto r = pg_run(sql, nullptr, params, &on_row);
    if (!r) return std::unexpected(std::move(r).error());
    return {};
  }
  auto stmt = lease_statement(db_, *statements_, sql);
  if (!stmt) return std::unexpected(query_error(std::move(stmt).error()));
  return query_leased(*stmt, sql, params, on_row);
}

std::expected<void, DbError> Connection::query(const StatementKey& key, std::span<const Value> params,
                                               const std::function<std::expected<void, DbError>(const Row&)>& on_row) {
  if (pg_) {
    auto r = pg_run(key.sql(), &key, params, &on_row);
    if (!r) return std::unexpected(std::move(r).error());
    return {};
  }
  auto stmt = lease_statement(db_, *statements_, key);
  if (!stmt) return std::unexpected(query_error(std::move(stmt).error()));
  return query_leased(*stmt, key.sql(), params, on_row);
}

std::expected<std::int64_t, DbError> Connection::execute_leased(Lease& stmt_lease, std::string_view sql,
                                                                std::span<const Value> params) {
  Lease* stmt = &stmt_lease;
  // Refused before anything is bound or locked, so the statement has no effect.
  if (read_only_ && sqlite3_stmt_readonly(stmt->get()) == 0) {
    return std::unexpected(DbError::execution(std::string(kWriteInReadOnly)));
  }
  if (auto b = bind_all(db_, stmt->get(), params); !b) {
    return std::unexpected(execution_error(std::move(b).error()));
  }
  int rc;
  SqliteFailure failure;
  // Read before stepping, so that noted can tell whether the failure itself ended the transaction.
  const bool in_transaction = !autocommit();
  {
    auto gate = gate_for(stmt->get(), sql);
    // Rows that the statement returns are passed over; it has to be stepped to the end for its
    // work to be complete.
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) failure = sqlite_failure(db_);
    sqlite3_reset(stmt->get());  // the statement's lock ends inside the hold
  }
  release_gate_after_transaction();
  if (rc != SQLITE_DONE) return std::unexpected(noted(execution_error(std::move(failure)), in_transaction));
  // SQLite counts the latest INSERT, UPDATE or DELETE, and other statements leave the count as it
  // was, so the result has meaning only after one of those three.
  return sqlite3_changes64(db_);
}

std::expected<void, DbError> Connection::query_leased(
    Lease& stmt_lease, std::string_view sql, std::span<const Value> params,
    const std::function<std::expected<void, DbError>(const Row&)>& on_row) {
  Lease* stmt = &stmt_lease;
  if (read_only_ && sqlite3_stmt_readonly(stmt->get()) == 0) {
    return std::unexpected(DbError::query(std::string(kWriteInReadOnly)));
  }
  if (auto b = bind_all(db_, stmt->get(), params); !b) {
    return std::unexpected(query_error(std::move(b).error()));
  }
  // One Row serves the whole run: it reads whatever row the statement stands on.
  const Row row(stmt->get());
  int rc;
  SqliteFailure failure;
  const bool in_transaction = !autocommit();
  {
    auto gate = gate_for(stmt->get(), sql);
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      // The callback may run more SQL on this connection. The gate is held and gate_depth_ is
      // above zero, so the inner run takes no second lock.
      if (auto r = on_row(row); !r) {
        // Reset before the return, which ends the gate hold.
        sqlite3_reset(stmt->get());
        return r;
      }
    }
    if (rc != SQLITE_DONE) failure = sqlite_failure(db_);
    sqlite3_reset(stmt->get());  // the statement's lock ends inside the hold
  }
  release_gate_after_transaction();
  if (rc != SQLITE_DONE) return std::unexpected(noted(query_error(std::move(failure)), in_transaction));
  return {};
}

// Keeps the first storage failure and the first error that ended a transaction; later ones do not
// replace them. When a full disk makes SQLite roll back, autocommit is on again and the error is
// kept as the cause. A duplicate key normally leaves the transaction open and sets no cause.
DbError Connection::noted(DbError e, bool in_transaction) {
  if (e.is_storage_failure() && !storage_failure_) storage_failure_ = e;
  if (in_transaction && autocommit() && !transaction_end_cause_) transaction_end_cause_ = e;
  return e;
}

std::int64_t Connection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// Counts over the connection's whole life, so the changes of one piece of work are the difference
// of two readings.
std::int64_t Connection::total_changes() const { return pg_ ? pg_total_changes() : sqlite3_total_changes64(db_); }

// True when no transaction is open.
bool Connection::autocommit() const { return pg_ ? pg_autocommit() : sqlite3_get_autocommit(db_) != 0; }

// Looks at the full extended code first, then at its low byte, the primary code. 2067 (unique) is
// a Duplicate; 787 (foreign key) is in neither early case, and its low byte 19 makes it a
// Constraint.
DbFault fault_of_sqlite_code(int code) noexcept {
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return DbFault::Duplicate;
    // An error raised by a trigger counts as Storage. It must be caught here, as its low byte is
    // SQLITE_CONSTRAINT.
    case SQLITE_CONSTRAINT_TRIGGER: return DbFault::Storage;
    default: break;
  }
  switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    // Busy and locked count as storage failures too.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS: return DbFault::Storage;
    case SQLITE_CONSTRAINT: return DbFault::Constraint;
    default: return DbFault::Other;
  }
}

}  // namespace radu::db
