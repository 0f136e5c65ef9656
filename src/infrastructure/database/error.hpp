#pragma once
// DbError: the error value of the SQL layer (connection pool, statements, row
// records, migrations). A plain value: a kind and the text of the cause. Its
// display text is the kind's fixed prefix followed by the cause, for example
// "Connection Error: unable to open database file".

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

class DbError {
 public:
  DbError(DbErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static DbError connection(std::string cause) { return {DbErrorKind::Connection, std::move(cause)}; }
  static DbError execution(std::string cause) { return {DbErrorKind::Execution, std::move(cause)}; }
  static DbError query(std::string cause) { return {DbErrorKind::Query, std::move(cause)}; }
  static DbError type(std::string cause) { return {DbErrorKind::Type, std::move(cause)}; }
  static DbError record_not_found(std::string cause) { return {DbErrorKind::RecordNotFound, std::move(cause)}; }
  static DbError record_not_inserted() { return {DbErrorKind::RecordNotInserted, {}}; }
  static DbError record_not_updated() { return {DbErrorKind::RecordNotUpdated, {}}; }
  static DbError migration(std::string cause) { return {DbErrorKind::Migration, std::move(cause)}; }

  DbErrorKind kind() const { return kind_; }
  // The cause alone, without the kind's prefix.
  const std::string& message() const { return message_; }
  // The full display text: the kind's prefix and the cause.
  std::string to_string() const;

  friend bool operator==(const DbError&, const DbError&) = default;

 private:
  DbErrorKind kind_;
  std::string message_;
};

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
