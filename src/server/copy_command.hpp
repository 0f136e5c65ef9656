#pragma once
// `radu-server --copy-database-to <postgres URL>`: moves a site from the SQLite database
// its settings name into an empty PostgreSQL database (db::copy_database: one
// transaction, ids kept, sequences set past them, row counts and totals compared, a target
// that holds rows refused) and prints what it copied. It starts no server, and refuses
// while a server runs on the SQLite file (its lock file is held) or on the target (the
// active-server lock is held).
//
// The URL is "postgres://user:password@host:port/database"; a URL without a password
// takes OCPP_DB_PASSWORD's, so that the password need not stand on a command line. The
// URL is printed with its password masked.
//
// Output: one line per table on `out` ("  <table>: <n> rows"), then
// kCopyDoneText's line; a refusal or failure goes to `err` after kCopyFailedPrefix, and
// the target is left as it was. Exit status 0 on success, 1 otherwise.

#include <iosfwd>
#include <string_view>

#include "config/app_config.hpp"

namespace radu::server {

inline constexpr std::string_view kCopyFailedPrefix = "Database not copied: ";
inline constexpr std::string_view kCopyDoneText = "Database copied: row counts and totals match in every table";

// `config` is the loaded settings record with its SQLite path resolved.
int run_copy_database(const config::AppConfig& config, std::string_view target_url, const config::EnvLookup& env,
                      std::ostream& out, std::ostream& err);

}  // namespace radu::server
