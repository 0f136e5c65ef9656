#pragma once
// The database URL: reading the SQLite connection options out of it
// ("sqlite://" + file path + "?mode=rwc").

#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/database/error.hpp"
#include "infrastructure/database/sqlite.hpp"

namespace radu::db {

struct SqliteTarget {
  std::string path;  // the file path, unchanged
  OpenMode mode = OpenMode::ReadWrite;
};

// Reads an SQLite URL. Fails with a connection error:
//  - "The connection string '<masked>' cannot be parsed." when the text is not a URL;
//  - "The connection string '<masked>' has no supporting driver." for any scheme
//    other than "sqlite" (compared in lower case);
//  - with the cause when an option in the query is unknown or has a bad value.
// The path is the text between "sqlite://" and the first "?", taken unchanged,
// so relative paths and Windows paths with a drive letter and backslashes pass.
std::expected<SqliteTarget, DbError> parse_sqlite_url(std::string_view url);

}  // namespace radu::db
