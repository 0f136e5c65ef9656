// `radu-server --copy-database-to`: the command around the copy (copy_command.hpp), on a
// PostgreSQL server of the test's own.
#include "server/copy_command.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "infrastructure/database/claim.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/engine/postgres.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "support/lock_holder.hpp"
#include "support/postgres_cluster.hpp"
#include "support/temp_dir.hpp"

namespace radu::server {
namespace {

using radu::test::PostgresCluster;

struct CopyCommandRun {
  // Starts at -1, which no test expects, so a status that was never set cannot pass for success
  // (0) or refusal (1).
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command in-process with string streams for its output. The environment is a map behind
// a lookup function, so a test can supply a variable without changing the process's own
// environment.
CopyCommandRun run_copy(const config::AppConfig& config, const std::string& url,
                        std::map<std::string, std::string> env = {}) {
  std::ostringstream out, err;
  CopyCommandRun r;
  r.status = run_copy_database(
      config, url,
      [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        // A name not in the map reads as unset, which is distinct from a variable set to an empty
        // string.
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// A migrated SQLite file with two charge points and three transactions.
config::AppConfig site_settings(const test::TempDir& dir) {
  config::AppConfig config;
  config.database.driver = config::DbType::sqlite;
  config.database.sqlite.path = dir.file("ocpp.db");
  auto c = db::Connection::open(config.database.sqlite.path, db::OpenMode::ReadWriteCreate);
  EXPECT_TRUE(c);
  // The migrations create the tables, so they must run before the inserts below.
  EXPECT_TRUE(db::Migrator::up_on(*c, db::Migrator::migrations()));
  // Transactions name their charge point by id, so the charge points go in first. The ids 1, 2 and
  // 5 leave a gap, which keeps the row count of 3 different from the highest id.
  for (const char* sql : {
           "INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES "
           "('CP-1', 'V', 'M', 'Online', '2024-01-01T00:00:00+00:00'), "
           "('CP-2', 'V', 'M', 'Offline', '2024-01-01T00:00:00+00:00')",
           "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
           "VALUES (1, 'CP-1', 1, 'T', 0, '2024-05-01T10:00:00+00:00', 'Active'), "
           "(2, 'CP-2', 1, 'T', 0, '2024-05-01T11:00:00+00:00', 'Active'), "
           "(5, 'CP-2', 2, 'T', 0, '2024-05-01T12:00:00+00:00', 'Active')",
       }) {
    // EXPECT is used because ASSERT returns without a value and so cannot compile in a function
    // that returns the settings.
    auto r = c->execute(sql);
    EXPECT_TRUE(r) << r.error().to_string();
  }
  return config;
}

std::string without_password(const std::string& url) {
  const auto colon = url.find(':', 11);  // after "postgres://"
  const auto at = url.rfind('@');
  return url.substr(0, colon) + url.substr(at);
}

TEST(CopyCommand, CopiesWithThePasswordFromTheEnvironmentAndRefusesASecondCopy) {
  test::TempDir dir;
  const auto config = site_settings(dir);
  const std::string url = PostgresCluster::shared().create_database();
  const std::map<std::string, std::string> env = {{"OCPP_DB_PASSWORD", PostgresCluster::kPassword}};

  // The URL carries no password here, so the run can only get it from OCPP_DB_PASSWORD in the map.
  auto done = run_copy(config, without_password(url), env);
  ASSERT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_NE(done.out.find("  transactions: 3 rows"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("  charge_points: 2 rows"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find(std::string(kCopyDoneText)), std::string::npos) << done.out;
  EXPECT_EQ(done.out.find(PostgresCluster::kPassword), std::string::npos) << done.out;

  // The password in the URL works the same, and is never printed.
  auto again = run_copy(config, url);
  // This run has no environment map, so the password comes from the URL. It gets as far as finding
  // the rows of the first copy, and that is the refusal expected here, not a failed login.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(std::string(kCopyFailedPrefix)), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("already holds rows"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("nothing was written"), std::string::npos) << again.err;
  EXPECT_EQ(again.out.find(PostgresCluster::kPassword), std::string::npos) << again.out;
  EXPECT_EQ(again.err.find(PostgresCluster::kPassword), std::string::npos) << again.err;

  // The copied rows are there once.
  auto target = db::parse_postgres_url(url);
  ASSERT_TRUE(target);
  auto pg = db::Connection::open_postgres(*target);
  ASSERT_TRUE(pg);
  std::string count;
  ASSERT_TRUE(pg->query("SELECT COUNT(*) FROM transactions", {}, [&](const db::Row& row) -> std::expected<void, db::DbError> {
    count = row.text(0);
    return {};
  }));
  // Three and not six: the refused second run added nothing to the first copy.
  EXPECT_EQ(count, "3");
}

TEST(CopyCommand, RefusesWhatItCannotCopyFromOrTo) {
  test::TempDir dir;
  const auto config = site_settings(dir);
  const std::string url = PostgresCluster::shared().create_database();

  // A server runs on the SQLite file: its lock file is held.
  {
    // The lock path is derived from the same SQLite path the command is given, so both meet at one
    // file. The inner block ends the holder's life before the table below, whose cases expect
    // other failures than a held lock.
    test::LockHolder server(db::DatabaseClaim::lock_path_of(config.database.sqlite.path));
    ASSERT_TRUE(server.held());
    auto r = run_copy(config, url);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stop the server before copying"), std::string::npos) << r.err;
  }

  // Each copy of the settings changes one thing, so a refusal can be traced to that change. The
  // table keeps pointers to these locals, which outlive the loop.
  auto on_postgres = config;
  on_postgres.database.driver = config::DbType::postgres;
  auto in_memory = config;
  in_memory.database.sqlite.path = ":memory:";
  auto missing = config;
  missing.database.sqlite.path = dir.file("nothing-here.db");
  struct Case {
    const char* name;
    const config::AppConfig* settings;
    std::string target;
    const char* says;
  } cases[] = {
      {"settings on PostgreSQL", &on_postgres, url, "no SQLite database"},
      {"in-memory SQLite", &in_memory, url, "in-memory"},
      {"missing SQLite file", &missing, url, "Connection Error"},
      {"a target that is no PostgreSQL URL", &config, "sqlite:///tmp/other.db", "not a postgres:// URL"},
      {"an unreachable server", &config, "postgres://radu:x@127.0.0.1:1/radu", "Connection Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No environment is passed, so the outcome depends on the row's settings and target alone.
    auto r = run_copy(*c.settings, c.target);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The unreachable server's URL holds its password as ":x@", so a message that repeated that
    // URL whole would fail here.
    EXPECT_EQ(r.err.find(":x@"), std::string::npos) << r.err;
  }
  // Opening a SQLite path in a creating mode would leave a new file behind; a refused copy must
  // not do that to a mistyped path.
  EXPECT_FALSE(std::filesystem::exists(dir.file("nothing-here.db")));
}

}  // namespace
}  // namespace radu::server
