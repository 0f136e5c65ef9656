// The first start's password step as `radu-server --first-start-password` runs it: what
// it prints, what the file holds afterwards, and the paths on which it writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "server/first_start_password.hpp"
#include "support/free_port.hpp"
#include "support/postgres_cluster.hpp"
#include "support/temp_dir.hpp"

namespace radu::server {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

config::EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

struct StepRun {
  int status = 0;
  std::string out;
  std::string err;
};

StepRun run_step(const fs::path& file, std::map<std::string, std::string> env = {}) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_first_start_password(file, env_of(std::move(env)), out, err);
  return {status, out.str(), err.str()};
}

// The block a written password is shown in, with the host, port and user name the start
// will use (the environment's overrides included); the file holds the password.
TEST(FirstStartPassword, PrintsThePasswordOnceWithTheLoginCommandOfTheSettings) {
  test::TempDir dir;
  const fs::path file = dir / "home" / ".config" / "kovalta-csms" / "config.toml";  // no folder yet
  const StepRun first = run_step(file, {{"OCPP_API_PORT", "18123"}, {"OCPP_ADMIN_USERNAME", "o'neil"}});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string written = read_text(file);
  const std::string key = "password = \"";
  ASSERT_NE(written.find(key), std::string::npos) << written;
  const std::string password = written.substr(written.find(key) + key.size(), 20);
  EXPECT_TRUE(written.ends_with("\n[admin]\n" + key + password + "\"\n")) << written;
  EXPECT_EQ(first.out,
            "\nFirst start: no administrator password was configured, so one was generated and\n"
            "written to " +
                file.string() +
                " (owner-only). It is shown only this once:\n"
                "\n"
                "  username: o'neil\n"
                "  password: " +
                password +
                "\n"
                "\n"
                "Log in with:\n"
                "  curl -s http://localhost:18123/api/v1/auth/login -H 'Content-Type: application/json' \\\n"
                "       -d '{\"username\": \"o'\"'\"'neil\", \"password\": \"" +
                password +
                "\"}'\n"
                "\n");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file.parent_path().parent_path()), 0700u);

  // The file has its password now: the next run prints nothing and leaves it.
  const StepRun second = run_step(file);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out + second.err, "");
  EXPECT_EQ(read_text(file), written);

  // An API host of its own is named in the command, an IPv6 one in brackets.
  const fs::path own = dir / "own.toml";
  write_text(own, "[server]\napi_host = \"::1\"\napi_port = 18124\n");
  const StepRun bracketed = run_step(own);
  EXPECT_NE(bracketed.out.find("curl -s http://[::1]:18124/api/v1/auth/login"), std::string::npos) << bracketed.out;
  EXPECT_NE(bracketed.out.find("  username: admin\n"), std::string::npos) << bracketed.out;
}

// Where nothing may be written: the file stays as it was (or absent), with the note or
// failure each path gives. A file that does not load is left for the start to refuse.
TEST(FirstStartPassword, LeavesTheFileAloneWhereAPasswordCannotOrNeedNotBeAdded) {
  struct Case {
    const char* name = "";
    std::optional<std::string> before = std::nullopt;
    std::string database = "";  // the bytes of ocpp.db beside the file; empty: none
    bool file_below_a_file = false;
    int status = 0;
    std::string out = "";
    std::string err = "";
  };
  const std::string no_password = "[admin]\npassword = \"\"\n";
  const Case cases[] = {
      {.name = "a file that does not parse", .before = "[server\n"},
      {.name = "a file with a value of the wrong type", .before = "[server]\napi_port = \"x\"\n"},
      {.name = "a file that fails validation", .before = "[server]\nheartbeat_interval = 5\n" + no_password},
      {.name = "an admin section that is no table", .before = "admin = [\"ops\"]\n"},
      {.name = "a database that cannot be read",
       .before = no_password,
       .database = "not a database file, only text",
       .out = std::string(kDatabaseUnreadableNote) + "\n"},
      {.name = "a folder that is a file",
       .file_below_a_file = true,
       .status = 1,
       .err = "radu-server: Cannot create dirs "},
      {.name = "a dotted admin key",
       .before = "admin.password = \"\"\n",
       .status = 1,
       .err = std::string(kCannotAddPrefix)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fs::path file = dir / "settings" / "config.toml";
    if (c.file_below_a_file) {
      write_text(dir / "settings", "a file, not a folder\n");
    }
    if (c.before) write_text(file, *c.before);
    if (!c.database.empty()) write_text(file.parent_path() / "ocpp.db", c.database);

    const StepRun run = run_step(file);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(c.err.empty(), run.err.empty()) << run.err;
    if (c.before) {
      EXPECT_EQ(read_text(file), *c.before);
      for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".config.toml.tmp")) << entry.path();
      }
    } else if (!c.file_below_a_file) {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

// With driver "postgres" the step asks the configured database (the password from
// OCPP_DB_PASSWORD, as the start takes it), never an SQLite file: a database that holds an
// account gets no password, one not migrated yet or without a user gets one, and one that
// cannot be reached or signed in to gets the note and no password.
TEST(FirstStartPassword, AsksTheConfiguredPostgresDatabaseWhetherAnAccountExists) {
  auto& cluster = test::PostgresCluster::shared();
  struct Case {
    const char* name = "";
    std::vector<std::string> users_sql = {};  // run on the new database first
    bool reachable = true;
    std::string password = test::PostgresCluster::kPassword;
    bool written = false;
    std::string out = "";
  };
  const Case cases[] = {
      {.name = "a database not migrated yet", .written = true},
      {.name = "a users table without a row",
       .users_sql = {"CREATE TABLE users (id BIGINT PRIMARY KEY)"},
       .written = true},
      {.name = "an account in the database",
       .users_sql = {"CREATE TABLE users (id BIGINT PRIMARY KEY)", "INSERT INTO users VALUES (1)"},
       .out = std::string(kAccountsExistNote) + "\n"},
      {.name = "a server that is not there", .reachable = false, .out = std::string(kDatabaseUnreadableNote) + "\n"},
      {.name = "a refused password",
       .password = "not-the-password",
       .out = std::string(kDatabaseUnreadableNote) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = cluster.create_database();
    const std::string name = url.substr(url.rfind('/') + 1);
    if (!c.users_sql.empty()) {
      auto db = db::Connection::open_postgres(cluster.target(name));
      ASSERT_TRUE(db) << db.error().to_string();
      for (const auto& sql : c.users_sql) ASSERT_TRUE(db->execute(sql)) << sql;
    }
    // An SQLite file beside the settings that holds an account must not count.
    test::TempDir dir;
    const fs::path file = dir / "settings" / "config.toml";
    write_text(file.parent_path() / "ocpp.db", "not a database file, only text");
    const std::string before =
        "[database]\ndriver = \"postgres\"\n\n[database.postgres]\nhost = \"127.0.0.1\"\nport = " +
        std::to_string(c.reachable ? cluster.port() : test::free_port()) + "\nusername = \"" +
        test::PostgresCluster::kUser + "\"\ndatabase = \"" + name +
        "\"\n\n[security]\njwt_secret = \"first-start-postgres-0123456789\"\n\n"
        "[admin]\npassword = \"\"\n";
    write_text(file, before);

    const StepRun run = run_step(file, {{"OCPP_DB_PASSWORD", c.password}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (!c.written) {
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(read_text(file), before);
      continue;
    }
    const auto at = run.out.find("  password: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string password = run.out.substr(at + 12, run.out.find('\n', at) - at - 12);
    EXPECT_EQ(password.size(), 20u) << run.out;
    EXPECT_NE(read_text(file).find("password = \"" + password + "\""), std::string::npos) << read_text(file);
  }
}

}  // namespace
}  // namespace radu::server
