#pragma once
// DbError: the error value of the SQL layer (connection pool, statements, row
// records, migrations). A plain value: a kind, a fault and the text of the cause. Its
// display text is the kind's fixed prefix followed by the cause, for example
// "Connection Error: unable to open database file".
//
// The kind says where the failure happened; the fault says what it means to the code
// that meets it, so callers decide by the fault, never by the text:
//
//   Storage     the storage failed, not the request: the database full, read-only, busy
//               or locked past the busy time-out, an I/O error, a damaged or foreign
//               file, out of memory, no connection to be had. A new attempt may pass.
//               A write refused by a trigger counts here too: the schema has no trigger
//               that refuses one, so such a trigger was put there to stop the writes.
//   Duplicate   a UNIQUE or PRIMARY KEY constraint refused the write
//   Constraint  another constraint refused it (FOREIGN KEY, NOT NULL, CHECK)
//   NotFound    a row that had to exist, or to be inserted or changed, was not
//   Other       a fault of the statement or of the program: its SQL text or parameters,
//               a row that does not read into its record, a refused migration, a
//               connection string that does not read
//
// A failure that SQLite reports takes its fault from SQLite's result code
// (`fault_of_sqlite_code`); the others from their kind unless the factory is told.
// Any thread.

#include <string>
#include <string_view>

namespace radu::db {

enum class DbErrorKind {
  Connection,         // the pool could not be opened or gave no connection
  Execution,          // a statement that changes data or schema failed
  Query,              // a query failed while it ran
  Type,               // a result row could not be read into a record
  RecordNotFound,     // a row that had to exist was not found
  RecordNotInserted,  // an insert changed no row
  RecordNotUpdated,   // an update matched no row
  Migration,          // the migration runner refused to run
};

enum class DbFault { Storage, Duplicate, Constraint, NotFound, Other };

// The fault of an SQLite result code (extended or primary).
[[nodiscard]] DbFault fault_of_sqlite_code(int code) noexcept;

class DbError {
 public:
  DbError(DbErrorKind kind, std::string message) : DbError(kind, std::move(message), default_fault(kind)) {}
  DbError(DbErrorKind kind, std::string message, DbFault fault)
      : kind_(kind), fault_(fault), message_(std::move(message)) {}

  static DbError connection(std::string cause, DbFault fault = DbFault::Storage) {
    return {DbErrorKind::Connection, std::move(cause), fault};
  }
  static DbError execution(std::string cause, DbFault fault = DbFault::Other) {
    return {DbErrorKind::Execution, std::move(cause), fault};
  }
  static DbError query(std::string cause, DbFault fault = DbFault::Other) {
    return {DbErrorKind::Query, std::move(cause), fault};
  }
  static DbError type(std::string cause) { return {DbErrorKind::Type, std::move(cause)}; }
  static DbError record_not_found(std::string cause) { return {DbErrorKind::RecordNotFound, std::move(cause)}; }
  static DbError record_not_inserted() { return {DbErrorKind::RecordNotInserted, {}}; }
  static DbError record_not_updated() { return {DbErrorKind::RecordNotUpdated, {}}; }
  static DbError migration(std::string cause) { return {DbErrorKind::Migration, std::move(cause)}; }

  DbErrorKind kind() const { return kind_; }
  DbFault fault() const { return fault_; }
  // The Storage fault: the request was sound and may pass when made again.
  bool is_storage_failure() const { return fault_ == DbFault::Storage; }
  // The cause alone, without the kind's prefix.
  const std::string& message() const { return message_; }
  // The full display text: the kind's prefix and the cause.
  std::string to_string() const;

  friend bool operator==(const DbError&, const DbError&) = default;

 private:
  // Connection: Storage; the three record kinds: NotFound; the rest: Other.
  static DbFault default_fault(DbErrorKind kind) noexcept;

  DbErrorKind kind_;
  DbFault fault_;
  std::string message_;
};

// How the retry policy (shared/utils/retry.hpp) sees a DbError: a storage failure may
// pass on a new attempt, nothing else will.
inline bool is_transient_error(const DbError& e) noexcept { return e.is_storage_failure(); }
inline std::string error_display_text(const DbError& e) { return e.to_string(); }

// Fixed prefixes of the display texts.
inline constexpr std::string_view kConnectionErrorPrefix = "Connection Error: ";
inline constexpr std::string_view kExecutionErrorPrefix = "Execution Error: ";
inline constexpr std::string_view kQueryErrorPrefix = "Query Error: ";
inline constexpr std::string_view kTypeErrorPrefix = "Type Error: ";
inline constexpr std::string_view kRecordNotFoundPrefix = "RecordNotFound Error: ";
inline constexpr std::string_view kRecordNotInsertedText = "None of the records are inserted";
inline constexpr std::string_view kRecordNotUpdatedText = "None of the records are updated";
inline constexpr std::string_view kMigrationErrorPrefix = "Migration Error: ";

}  // namespace radu::db
