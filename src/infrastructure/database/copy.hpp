#pragma once
// copy_database: moves a site from its SQLite file to a PostgreSQL database, every row of
// every table, ids kept.
//
// The target is brought to this release's schema (the pending migrations run on it) and
// must then be empty: it may hold only the rows the migrations write (their bookkeeping,
// the default tariff, the zero row count); anything else refuses the copy before a row
// is written. The source must be at this release's schema too (a server started on it
// once has migrated it). A RADU server that holds the target (its active-server lock)
// refuses the copy as well, and the copy holds that lock itself while it runs, so no
// server starts on the target half way.
//
// Everything happens in one transaction of the target, read from one read transaction of
// the source (one snapshot): the target's own triggers are switched off for its length
// (the kept totals are copied as the source holds them, not counted twice), the rows the
// migrations wrote are replaced by the source's, the tables are filled in the order their
// foreign keys need (a column that refers to its own table is filled in a second pass),
// the identity sequences are set past the highest id, and then every table's row count
// and totals (the sum of each number column, the count of true values of each boolean,
// the total length of each text) are compared between the two. Any failure or difference
// rolls the whole copy back: the target is left as it was.
//
// Blocking calls on two lone connections, on the calling thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/database/connection.hpp"

namespace radu::db {

struct TableCopied {
  std::string table;
  std::int64_t rows = 0;
};

struct CopyReport {
  std::vector<TableCopied> tables;  // in the order they were filled
  std::int64_t rows = 0;            // all of them
};

// Copies `source` (an SQLite connection) into `target` (a PostgreSQL session); the
// display text of the refusal or failure. `progress` is told of each table once it is
// filled.
std::expected<CopyReport, std::string> copy_database(Connection& source, Connection& target,
                                                     const std::function<void(const TableCopied&)>& progress = {});

}  // namespace radu::db
