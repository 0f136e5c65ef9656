#pragma once
// The database engines the store runs on, and what their SQL says differently.
//
// The repositories and migrations keep one set of statements, written with "?"
// placeholders (or "?N", numbered from 1) as SQLite reads them; a Dialect renders the
// few places where the engines differ. On SQLite every rendering is the text the
// store has always run, unchanged. On PostgreSQL:
//   placeholders   "?" and "?N" become "$N" (outside quoted texts and names)
//   new keys       an insert reads its generated key back with RETURNING
//   text match     LIKE is case-sensitive there: a case-insensitive match is ILIKE
//   types          integer columns are 64-bit (a meter reading passes 2^31), an
//                  auto-increment key is an identity column, double is double
//                  precision, the date-time texts are text
//   locking        a write transaction is a plain BEGIN; a read that a write
//                  depends on takes its rows with FOR UPDATE (SQLite's BEGIN
//                  IMMEDIATE already holds the whole database)
//   other          no WITHOUT ROWID tables, "IS DISTINCT FROM" for the null-safe
//                  comparison, strpos for instr, OFFSET alone without LIMIT -1
//   triggers       a row trigger is a plpgsql function and a trigger that runs it
//   row order      rows keep no hidden number of their insertion order
// This folder is the one place that tells the engines apart: code outside it asks the
// dialect (a rendering, or one of the traits below) and never tests which engine it is:
// a Dialect does not tell.
// A Dialect is a plain constant; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace radu::db {

enum class Engine { Sqlite, Postgres };

// How a schema column is stored (see schema.hpp's Col).
enum class ColumnKind {
  String,       // varchar, or varchar(n) with a length
  Text,         // text
  Integer,      // integer
  BigInteger,   // bigint (integer when auto-incremented)
  Double,       // double
  Boolean,      // boolean
  Timestamp,    // timestamp_text
  TimestampTz,  // timestamp_with_timezone_text
};

class Dialect {
 public:
  constexpr explicit Dialect(Engine engine) noexcept : engine_(engine) {}

  // "SQLite" or "PostgreSQL", for log lines and messages.
  std::string_view name() const noexcept;

  // The statement as this engine reads it: on PostgreSQL every "?" becomes "$k" (k
  // counting the placeholders from 1) and every "?N" becomes "$N"; quoted texts,
  // quoted names and comments are copied unchanged.
  std::string render(std::string_view sql) const;
  // The number of parameters the rendered statement takes (the highest placeholder
  // number), outside quoted texts, names and comments.
  static std::size_t placeholder_count(std::string_view sql);

  // True when a failed statement leaves its transaction refusing every statement until it
  // is rolled back (to a savepoint): PostgreSQL. On SQLite the transaction goes on.
  bool failed_statement_aborts_transaction() const noexcept { return engine_ == Engine::Postgres; }
  // Opens a transaction that will write.
  std::string_view begin_write() const noexcept;
  // Appended to a SELECT whose rows the same transaction then changes.
  std::string_view row_lock() const noexcept;
  // The operator of a case-insensitive pattern match.
  std::string_view like_case_insensitive() const noexcept;
  // The tail of a SELECT that skips rows without a limit ("OFFSET ?").
  std::string_view offset_without_limit() const noexcept;
  // True when an insert gives the generated key with RETURNING rather than through
  // the connection's last inserted row id.
  bool insert_returns_key() const noexcept { return engine_ == Engine::Postgres; }
  // The SQL type of a column; `auto_increment` for a key the database numbers. An integer
  // `primary_key` is numbered by SQLite when a row leaves it out (the row id); PostgreSQL
  // numbers it as an identity column.
  std::string column_type(ColumnKind kind, std::optional<std::uint32_t> length, bool auto_increment,
                          bool primary_key = false) const;
  // A query of the next number of the key "id", before its row is written: the table's
  // quoted name and the column's name are its two parameters, and %TABLE% stands for the
  // quoted name in its text. None on SQLite, where the process numbers such rows itself
  // (one process per database file).
  std::optional<std::string_view> next_key_query() const noexcept;
  // Written after PRIMARY KEY on a key the database numbers.
  std::string_view auto_increment_clause() const noexcept;
  // Written after a CREATE TABLE whose rows are found by their key alone.
  std::string_view without_rowid() const noexcept;
  // What names a column of the stored row in an upsert's DO UPDATE SET: nothing on SQLite,
  // the quoted `table` and a dot on PostgreSQL (where the bare name could also be the
  // proposed row's, so the server refuses it as ambiguous).
  std::string stored_row_column_prefix(std::string_view table) const;
  // The null-safe "differs" between two expressions.
  std::string_view null_safe_differs() const noexcept;
  // The 1-based position of `needle` in `text` (0 when absent).
  std::string text_position(std::string_view text, std::string_view needle) const;
  // The statements that create a row trigger: after each `event` ("INSERT", "UPDATE OF
  // x" …) on `table`, when `when` holds (no condition when empty), `body` runs (one or
  // more statements, each ended by ";", reading NEW and OLD). Names are given quoted.
  std::vector<std::string> create_row_trigger(std::string_view name, std::string_view event, std::string_view table,
                                              std::string_view when, std::string_view body) const;
  // The statements that drop such a trigger again (nothing when it is missing).
  std::vector<std::string> drop_row_trigger(std::string_view name, std::string_view table) const;
  // The hidden column that numbers a table's rows in the order they were inserted
  // ("rowid"); none where rows keep no such number.
  std::optional<std::string_view> insertion_order_column() const noexcept;

  // The pieces that exist on one engine only, named here once:
  // the active-server lock is a session's advisory lock, PostgreSQL's (an SQLite file has
  // its lock file instead);
  bool has_advisory_locks() const noexcept { return engine_ == Engine::Postgres; }
  // the copy of a site reads an SQLite file and writes into a PostgreSQL database.
  bool is_copy_source() const noexcept { return engine_ == Engine::Sqlite; }
  bool is_copy_target() const noexcept { return engine_ == Engine::Postgres; }

 private:
  Engine engine_;
};

inline constexpr Dialect kSqliteDialect{Engine::Sqlite};
inline constexpr Dialect kPostgresDialect{Engine::Postgres};

}  // namespace radu::db
