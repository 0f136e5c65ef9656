#pragma once
// Connection (one database handle) and Row (the current result row of a running query).
//
// Engines: a Connection is the store's one seam between the repositories and the
// database engine. It is an SQLite handle (open, engine/sqlite.cpp) or a PostgreSQL
// session (open_postgres, engine/postgres.cpp); the repositories see the same members
// either way, and dialect() renders what the engines' SQL says differently. This header
// names the engines' C types by pointer only: their headers (sqlite3.h, libpq-fe.h) are
// read in engine/ alone. The notes below
// speak of SQLite; a PostgreSQL session keeps the same contract (statements, gate,
// read-only stretch, failures), with libpq's prepared statements for StatementKeys.
//
// Threading: a Connection is opened in SQLite's multi-thread mode (no SQLite
// mutex); it must be used by one thread at a time. The pool (pool.hpp) hands
// each connection to one user at a time. Every connection enforces foreign keys
// and waits up to 5 seconds on a locked database.
//
// Statements: each connection keeps the statements it prepared (up to 256 texts)
// and reuses them, reset and unbound, for the next run of the same text; a text that
// is already running on the connection (a query inside a row callback) gets a
// statement of its own. The statements the server runs most are StatementKeys: texts
// built once per process, each with a number of its own, by which a connection finds
// its prepared statement without building, copying or hashing the text (these do not
// count towards the 256). Bound texts are not copied: they must outlive the run, which
// every caller's parameters do.
//
// Gate: the connections of one pool share a reader-writer gate that admits one
// writer, or any number of readers, at a time inside this process (a waiting writer
// goes before new readers). A connection holds it exclusively from its BEGIN until its
// transaction ends and around the step of a statement that writes outside a
// transaction, and shared around a reading statement outside a transaction. The
// server's writers then queue here and are handed on at once, instead of meeting
// SQLite's file lock (a reader's lock holds a commit back in the rollback journal)
// and sleeping in its busy handler. Statements run while the connection already holds
// the gate (inside a row callback) take nothing more.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "infrastructure/database/engine/dialect.hpp"
#include "infrastructure/database/error.hpp"
#include "infrastructure/database/value.hpp"

// SQLite's handle and statement, and libpq's result (PGresult), seen here only by pointer.
struct sqlite3;
struct sqlite3_stmt;
struct pg_result;

namespace radu::db {

// Where a PostgreSQL server is (url.hpp).
struct PostgresTarget;

// The session a PostgreSQL Connection keeps (engine/postgres.cpp, the one file that
// speaks libpq).
struct PgSession;
struct PgSessionDeleter {
  void operator()(PgSession* session) const;
};

// How a database file is opened: read only, read-write, or read-write and
// created when missing (the "mode" URL parameter: ro, rw, rwc).
enum class OpenMode { ReadOnly, ReadWrite, ReadWriteCreate };

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Storage class of a result column, as SQLite reports it.
enum class StoredType { Null, Integer, Real, Text, Blob };
std::string_view stored_type_name(StoredType t);

// The current row of a query; valid only inside the row callback.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // Row `row` of a PostgreSQL result.
  Row(const ::pg_result* result, int row) : stmt_(nullptr), pg_(result), pg_row_(row) {}

  int column_count() const;
  std::string_view column_name(int i) const;
  // Index of the first result column with this exact name.
  std::optional<int> index_of(std::string_view name) const;
  StoredType type(int i) const;
  std::int64_t int64(int i) const;
  double real(int i) const;
  std::string text(int i) const;
  // The column's text, valid until the next step or column read of this column.
  std::string_view text_view(int i) const;
  // The column's value in its stored type (a blob reads as text).
  Value value(int i) const;

 private:
  // The same on a PostgreSQL result (engine/postgres.cpp).
  int pg_column_count() const;
  std::string_view pg_column_name(int i) const;
  StoredType pg_type(int i) const;
  std::int64_t pg_int64(int i) const;
  double pg_real(int i) const;
  std::string_view pg_text_view(int i) const;

  sqlite3_stmt* stmt_;
  const ::pg_result* pg_ = nullptr;
  int pg_row_ = 0;
};

class WriteGate {
 public:
  WriteGate();
  ~WriteGate();
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;
  void lock();
  void unlock();
  void lock_shared();
  // False at once when a writer holds the gate or waits for it.
  bool try_lock_shared();
  void unlock_shared();
  // True while a writer waits for the gate (readers that hold it end their shared reads).
  bool writer_waiting() const noexcept { return writers_waiting_.load(std::memory_order_relaxed) > 0; }

 private:
  pthread_rwlock_t lock_;  // writer-preferring
  std::atomic<int> writers_waiting_{0};
};

// A statement text fixed for the life of the process (hold it in a static). Its number
// is given at construction, counting from 0.
class StatementKey {
 public:
  explicit StatementKey(std::string sql);
  StatementKey(const StatementKey&) = delete;
  StatementKey& operator=(const StatementKey&) = delete;
  const std::string& sql() const noexcept { return sql_; }
  std::uint32_t id() const noexcept { return id_; }

 private:
  std::string sql_;
  std::uint32_t id_;
};

struct StatementCache;
struct StatementCacheDeleter {
  void operator()(StatementCache* cache) const;
};

// The journal settings of every connection that may write (see Connection::open), and the
// one that leaves checkpoints to the pool's own thread (Pool), off the committing thread.
inline constexpr std::string_view kJournalModeWal = "PRAGMA journal_mode = WAL";
inline constexpr std::string_view kSynchronousFull = "PRAGMA synchronous = FULL";
inline constexpr std::string_view kNoAutoCheckpoint = "PRAGMA wal_autocheckpoint = 0";

class Connection {
 public:
  // Opens (and with ReadWriteCreate creates) the database file at `path`,
  // taken unchanged (no URI interpretation). A missing folder is not created. A file it
  // creates is readable and writable by its owner only (0600), and so are its journals.
  static std::expected<Connection, DbError> open(const std::string& path, OpenMode mode);
  // Opens a session on a PostgreSQL server (engine/postgres.cpp).
  static std::expected<Connection, DbError> open_postgres(const PostgresTarget& target);

  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        pg_(std::move(other.pg_)),
        statements_(std::move(other.statements_)),
        write_gate_(std::move(other.write_gate_)),
        in_gated_transaction_(std::exchange(other.in_gated_transaction_, false)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement with bound parameters; gives the number of rows changed.
  std::expected<std::int64_t, DbError> execute(std::string_view sql, std::span<const Value> params = {});
  // Runs one query; calls `on_row` for every result row in SQLite's order. A
  // failure returned by `on_row` stops the query and is returned.
  std::expected<void, DbError> query(std::string_view sql, std::span<const Value> params,
                                     const std::function<std::expected<void, DbError>(const Row&)>& on_row);
  // The same for a statement text fixed for the process.
  std::expected<std::int64_t, DbError> execute(const StatementKey& key, std::span<const Value> params = {});
  std::expected<void, DbError> query(const StatementKey& key, std::span<const Value> params,
                                     const std::function<std::expected<void, DbError>(const Row&)>& on_row);

  std::int64_t last_insert_rowid() const;
  // What this connection's engine says differently (engine/dialect.hpp).
  const Dialect& dialect() const noexcept { return pg_ ? kPostgresDialect : kSqliteDialect; }
  // True for a PostgreSQL session whose link to the server is gone (never for SQLite).
  bool broken() const { return pg_ && pg_broken(); }
  // True while the open transaction refuses statements after a failed one (PostgreSQL,
  // until a rollback to a savepoint or of the whole transaction).
  bool transaction_failed() const { return pg_ && pg_transaction_failed(); }
  // False while a transaction is open on this connection.
  bool autocommit() const;
  // The SQLite handle (none on PostgreSQL).
  sqlite3* raw() const { return db_; }
  // Rows changed since the connection opened, by every statement (the write batcher's
  // "did this batch change anything").
  std::int64_t total_changes() const;

  // One passive checkpoint of the write-ahead log: copies what no reader still needs into
  // the database file without waiting for (or blocking) readers and writers. A checkpoint
  // that meets another one running is no failure. Frames: the log's, and those copied.
  struct CheckpointResult {
    int log_frames = 0;
    int checkpointed = 0;
  };
  std::expected<CheckpointResult, DbError> checkpoint_passive();

  // Shares the pool's write gate (none: no gating, as for a lone connection).
  void set_write_gate(std::shared_ptr<WriteGate> gate) { write_gate_ = std::move(gate); }
  // Ends a transaction left open (rolled back) and lets go of the write gate; the pool
  // calls it when the connection comes back.
  void end_open_transaction();

  // A read-only stretch: from begin_read_only until end_read_only the connection holds
  // the gate shared (its statements take nothing more) and refuses every statement that
  // would write ("a writing statement in a read-only operation"). With `wait` false it
  // gives false at once, holding nothing, when a writer holds the gate or waits for it;
  // it is false too inside a transaction or a statement of this connection.
  bool begin_read_only(bool wait);
  void end_read_only();
  // True while a writer waits for the pool's gate.
  bool writer_waiting() const noexcept { return write_gate_ && write_gate_->writer_waiting(); }

  // What went wrong since clear_failures() (the write batcher's record of a batch):
  // the first failure of a statement with the Storage fault, and the failure of a
  // statement that ended the open transaction (SQLite rolls a transaction back on a full
  // disk, an I/O error and the like), each the statement's own error.
  void clear_failures() noexcept {
    storage_failure_.reset();
    transaction_end_cause_.reset();
    lost_race_ = false;
  }
  const std::optional<DbError>& storage_failure() const noexcept { return storage_failure_; }
  const std::optional<DbError>& transaction_end_cause() const noexcept { return transaction_end_cause_; }
  // True when a statement since clear_failures() lost a race with another session of the
  // same database (PostgreSQL's serialization failure or deadlock; never on SQLite, whose
  // writers queue for the whole database): its transaction, run again from its start, may
  // pass.
  bool lost_race() const noexcept { return lost_race_; }

  // A prepared statement lent to one run (defined in engine/sqlite.cpp).
  class Lease;

 private:
  explicit Connection(sqlite3* db);
  explicit Connection(std::unique_ptr<PgSession, PgSessionDeleter> pg);
  // The PostgreSQL forms of execute and query (engine/postgres.cpp); `key`, when given,
  // is the statement's process-wide key.
  std::expected<std::int64_t, DbError> pg_run(std::string_view sql, const StatementKey* key,
                                              std::span<const Value> params,
                                              const std::function<std::expected<void, DbError>(const Row&)>* on_row);
  bool pg_autocommit() const;
  std::int64_t pg_total_changes() const;
  bool pg_broken() const;
  bool pg_transaction_failed() const;
  // Runs `step` under the gate a statement needs (as gate_for; `reads_only` tells whether
  // the statement only reads), then lets go of a transaction's gate once it has ended.
  std::expected<std::int64_t, DbError> run_gated(bool reads_only, std::string_view sql,
                                                 const std::function<std::expected<std::int64_t, DbError>()>& step);
  // The gate to hold while `stmt` steps: taken for a BEGIN (kept until the
  // transaction ends) and for a writing statement in autocommit mode (this step only).
  class GateHold;
  GateHold gate_for(sqlite3_stmt* stmt, std::string_view sql);
  GateHold gate_for(bool reads_only, std::string_view sql);
  void release_gate_after_transaction();
  std::expected<std::int64_t, DbError> execute_leased(Lease& stmt, std::string_view sql, std::span<const Value> params);
  std::expected<void, DbError> query_leased(Lease& stmt, std::string_view sql, std::span<const Value> params,
                                            const std::function<std::expected<void, DbError>(const Row&)>& on_row);

  sqlite3* db_ = nullptr;
  std::unique_ptr<PgSession, PgSessionDeleter> pg_;
  std::unique_ptr<StatementCache, StatementCacheDeleter> statements_;
  std::shared_ptr<WriteGate> write_gate_;
  bool in_gated_transaction_ = false;  // exclusive from BEGIN to the end of the transaction
  int gate_depth_ = 0;                 // statements stepping under a hold of this connection
  bool read_only_ = false;             // inside begin_read_only … end_read_only
  std::optional<DbError> storage_failure_;        // see clear_failures
  std::optional<DbError> transaction_end_cause_;  // see clear_failures
  bool lost_race_ = false;                         // see lost_race
  // Records `e`, the failure of a statement begun with a transaction open or not.
  DbError noted(DbError e, bool in_transaction);
  friend struct PgSession;
};

// The SQLite error of `db` as text ("message (SQLite error N)").
std::string sqlite_error_text(sqlite3* db);

}  // namespace radu::db
