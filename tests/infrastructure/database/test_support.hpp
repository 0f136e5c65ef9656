#pragma once
// Helpers for the database tests: a temporary folder per test and URLs into it, and the
// engine of the run: with RADU_TEST_DB_ENGINE=postgres in the environment (the
// test_infrastructure_on_postgres run) a test that asks for a new database gets one of
// the test process's own PostgreSQL server instead of an SQLite file.

#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/database/connection.hpp"
#include "support/postgres_cluster.hpp"
#include "support/temp_dir.hpp"

namespace radu::db::testing {

using TempDir = radu::test::TempDir;

// True on the run on PostgreSQL.
inline bool on_postgres_run() {
  const char* engine = std::getenv("RADU_TEST_DB_ENGINE");
  return engine && std::string_view(engine) == "postgres";
}

// The URL of a new empty database: an SQLite file in `dir`, or a PostgreSQL database.
inline std::string new_database_url(const TempDir& dir) {
  return on_postgres_run() ? radu::test::PostgresCluster::shared().create_database() : dir.url();
}

// One session on a new empty database: the file "ocpp.db" in `dir`, or a PostgreSQL database.
inline std::expected<Connection, DbError> open_new_database(const TempDir& dir) {
  if (!on_postgres_run()) return Connection::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate);
  auto& cluster = radu::test::PostgresCluster::shared();
  const std::string url = cluster.create_database();
  return Connection::open_postgres(cluster.target(url.substr(url.rfind('/') + 1)));
}

}  // namespace radu::db::testing
