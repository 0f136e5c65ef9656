// Reading the settings record from TOML text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/settings_text.hpp"

namespace radu::config {
namespace {

using ::testing::HasSubstr;

// Feeds small TOML texts to AppConfig::from_toml and checks the record or the error message that
// comes back: defaults, number limits, unknown keys, fault order, positional arrays and the driver
// forms. Tests go through read_ok when a text must be accepted and read_error when it must be
// refused; tables that mix both outcomes call from_toml directly. Expected records often start
// from a default AppConfig with a few fields changed, so a whole-record comparison also proves
// that the untouched keys kept their defaults. Both helpers use EXPECT, so a wrong outcome is
// recorded and the test goes on, with read_ok handing back a default record. The tests share no
// state and can run in any order.
AppConfig read_ok(const std::string& text) {
  auto r = AppConfig::from_toml(text);
  EXPECT_TRUE(r.has_value()) << "text:\n" << text << "\nerror: " << (r ? "" : r.error().message);
  return r ? *r : AppConfig{};
}

// Returns an empty string when the text was wrongly accepted. Callers then search that empty
// string for a non-empty fragment, so such a text shows up as two failures: one here and one at
// the call.
std::string read_error(const std::string& text) {
  auto r = AppConfig::from_toml(text);
  EXPECT_FALSE(r.has_value()) << "text:\n" << text;
  return r ? std::string() : r.error().message;
}

// The literals are written out instead of being taken from the code under test, so changing a
// default means changing it here too. The u suffix on unsigned fields keeps the comparisons from
// mixing signed and unsigned operands.
TEST(ConfigDefaults, AllSectionsHoldTheirDefaults) {
  const AppConfig c = AppConfig::defaults();
  EXPECT_EQ(c.server.api_host, "0.0.0.0");
  EXPECT_EQ(c.server.api_port, 8080);
  EXPECT_EQ(c.server.ws_host, "0.0.0.0");
  EXPECT_EQ(c.server.ws_port, 9000);
  EXPECT_EQ(c.server.heartbeat_interval, 300);
  EXPECT_EQ(c.server.shutdown_timeout, 30u);
  EXPECT_EQ(c.server.max_http_connections, 10000u);
  EXPECT_EQ(c.database.driver, DbType::sqlite);
  EXPECT_EQ(c.database.sqlite.path, "./ocpp.db");
  // Ties the nested record to PostgresConfig::defaults(). That alone would still pass if both
  // sides changed together, so the lines below pin the values one by one.
  EXPECT_EQ(c.database.postgres, PostgresConfig::defaults());
  EXPECT_EQ(c.database.postgres.host, "localhost");
  EXPECT_EQ(c.database.postgres.port, 5432);
  EXPECT_EQ(c.database.postgres.username, "ocpp");
  EXPECT_EQ(c.database.postgres.password, "");
  EXPECT_EQ(c.database.postgres.database, "ocpp");
  EXPECT_EQ(c.database.pool.max_connections, 10u);
  EXPECT_EQ(c.database.pool.min_connections, 2u);
  EXPECT_EQ(c.database.pool.connect_timeout_seconds, 5u);
  EXPECT_EQ(c.database.pool.idle_timeout_seconds, 300u);
  EXPECT_EQ(c.database.pool.max_lifetime_seconds, 1800u);
  EXPECT_EQ(c.security.jwt_secret, "");
  EXPECT_EQ(c.security.jwt_expiration_hours, 24);
  EXPECT_EQ(c.admin.username, "admin");
  EXPECT_EQ(c.admin.email, kDefaultAdminEmail);
  EXPECT_EQ(c.admin.password, "");
  EXPECT_EQ(c.logging.level, "info");
  EXPECT_EQ(c.logging.format, "text");
  EXPECT_EQ(c.cors.allowed_origins, std::vector<std::string>{"*"});
  EXPECT_EQ(c.rate_limit.api_requests_per_minute, 100u);
  EXPECT_EQ(c.rate_limit.login_attempts_per_minute, 10u);
  EXPECT_EQ(c.rate_limit.ws_connections_per_minute, 600u);
  EXPECT_EQ(c.ws_auth.mode, "none");
  EXPECT_FALSE(c.ws_auth.reject_unknown_charge_points);
  EXPECT_EQ(c.ws_auth.auth_failures_per_minute, 20u);
}

// Guards against a copy that shares its list or strings with the source: b grows to two origins
// while a must still hold its single "*".
TEST(ConfigDefaults, CopyIsIndependent) {
  AppConfig a;
  AppConfig b = a;
  b.cors.allowed_origins.push_back("x");
  b.server.api_host = "h";
  EXPECT_EQ(a.cors.allowed_origins.size(), 1u);
  EXPECT_EQ(a.server.api_host, "0.0.0.0");
}

// --- texts that read as the defaults ---------------------------------------------
TEST(ConfigTomlRead, TextsThatGiveTheDefaults) {
  // Covers the ways a text can carry no value: no text, comments alone (one with a non-ASCII
  // character), headers without keys, and sections given as an empty array or empty inline table.
  // An empty array is the positional form with zero elements, so no key is assigned.
  const std::vector<std::string> texts = {
      "",
      "# only a comment\n",
      "# Kovalta RADU \u2014 Configuration\n# x\n\n",
      "[server]\n",
      "[database]\n",
      "server = []\nrate_limit = []\ndatabase = []\n",
      "server = {}\n",
  };
  for (const auto& t : texts) EXPECT_EQ(read_ok(t), AppConfig::defaults()) << t;
}

// Compares whole records, so the test also fails if reading api_port disturbs some other setting.
TEST(ConfigTomlRead, OneValueChangedOthersDefault) {
  const AppConfig c = read_ok("[server]\napi_port = 8081\n");
  AppConfig expected;
  expected.server.api_port = 8081;
  EXPECT_EQ(c, expected);
}

// One row of the integer table. An empty expect_in_error on a refused row means that the refusal
// itself is checked but not its wording.
struct IntegerCase {
  std::string text;
  bool ok;
  std::string expect_in_error;  // when !ok
};

// Rows sit on both sides of a type's limit, such as 65535 and 65536 for u16, or 4294967295 and
// 4294967296 for u32. For u64 the upper limit is set by TOML's signed 64-bit integers:
// 9223372036854775807 reads, and one more fails in the parser before any range check. The reader
// judges type and range but not sense, so port 0, a heartbeat of -5 and a token lifetime of 0
// hours are accepted.
TEST(ConfigTomlRead, IntegerRangesAndKinds) {
  const std::vector<IntegerCase> cases = {
      {"[server]\napi_port = 0\n", true, ""},
      {"[server]\napi_port = 65535\n", true, ""},
      {"[server]\napi_port = 65536\n", false, "expected u16"},
      {"[server]\napi_port = -1\n", false, "expected u16"},
      {"[server]\napi_port = \"8080\"\n", false, "invalid type: string \"8080\", expected u16"},
      {"[server]\napi_port = 8080.0\n", false, "invalid type: floating point"},
      {"[server]\napi_port = true\n", false, "expected u16"},
      {"[server]\napi_port = 1979-05-27\n", false, "expected u16"},
      {"[server]\napi_port = [1]\n", false, "expected u16"},
      {"[server]\napi_port = {}\n", false, "expected u16"},
      {"[server]\nheartbeat_interval = -5\n", true, ""},
      {"[server]\nheartbeat_interval = -2147483648\n", true, ""},
      {"[server]\nheartbeat_interval = 2147483647\n", true, ""},
      {"[server]\nheartbeat_interval = 2147483648\n", false, "expected i32"},
      {"[server]\nshutdown_timeout = -1\n", false, "expected u64"},
      {"[server]\nshutdown_timeout = 9223372036854775807\n", true, ""},
      {"[server]\nshutdown_timeout = 9223372036854775808\n", false, ""},  // TOML syntax
      {"[server]\nmax_http_connections = 4294967295\n", true, ""},
      {"[server]\nmax_http_connections = 4294967296\n", false, "expected u32"},
      {"[rate_limit]\napi_requests_per_minute = 0\n", true, ""},
      {"[rate_limit]\napi_requests_per_minute = 4294967295\n", true, ""},
      {"[rate_limit]\napi_requests_per_minute = 4294967296\n", false, "expected u32"},
      {"[database.postgres]\nport = 70000\n", false, "expected u16"},
      {"[database.postgres]\nport = -1\n", false, "expected u16"},
      {"[database.postgres]\nport = 0\n", true, ""},
      {"[database.pool]\nmax_connections = 4294967296\n", false, "expected u32"},
      {"[database.pool]\nidle_timeout_seconds = -1\n", false, "expected u64"},
      {"[security]\njwt_expiration_hours = 24.0\n", false, "expected i64"},
      {"[security]\njwt_expiration_hours = \"24\"\n", false, "expected i64"},
      {"[security]\njwt_expiration_hours = -9223372036854775808\n", true, ""},
      {"[security]\njwt_expiration_hours = 0\n", true, ""},
      {"[security]\njwt_expiration_hours = 721\n", true, ""},
  };
  for (const auto& c : cases) {
    auto r = AppConfig::from_toml(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : r.error().message);
    // The !r test matters when a row that should fail succeeds: the mismatch is already recorded
    // above, and there is then no error object to read.
    if (!c.ok && !r && !c.expect_in_error.empty()) {
      EXPECT_THAT(r.error().message, HasSubstr(c.expect_in_error)) << c.text;
    }
  }
}

// Different spellings of one number must give the same value. For 0x1F90 the sum is 4096 + 3840 +
// 144 = 8080, and for 0o17620 it is 4096 + 3584 + 384 + 16 = 8080. Underscores and a leading plus
// sign do not change the value.
TEST(ConfigTomlRead, IntegerNotationsAndValues) {
  EXPECT_EQ(read_ok("[server]\napi_port = 0x1F90\n").server.api_port, 8080);
  EXPECT_EQ(read_ok("[server]\napi_port = 0o17620\n").server.api_port, 8080);
  EXPECT_EQ(read_ok("[server]\napi_port = 0b1111110010000\n").server.api_port, 8080);
  EXPECT_EQ(read_ok("[server]\napi_port = 8_080\n").server.api_port, 8080);
  EXPECT_EQ(read_ok("[server]\napi_port = +8080\n").server.api_port, 8080);
  EXPECT_EQ(read_ok("[server]\nheartbeat_interval = -5\n").server.heartbeat_interval, -5);
  EXPECT_EQ(read_ok("[server]\nshutdown_timeout = 9223372036854775807\n").server.shutdown_timeout,
            9223372036854775807ull);
  EXPECT_EQ(read_ok("[security]\njwt_expiration_hours = 0x30\n").security.jwt_expiration_hours, 48);
  // The notation is not remembered: a port read as 0x1F90 is written back in decimal.
  const AppConfig c = read_ok("[server]\napi_port = 0x1F90\n");
  auto text = c.to_toml();
  // Stops the test here when writing failed, because the next line dereferences the result.
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("api_port = 8080\n"));
}

// Covers the literal, multi-line basic, basic and multi-line literal strings of TOML. A newline
// directly after the opening triple quotes is dropped by TOML, which is why ws_host is "::1"
// without a leading line break.
TEST(ConfigTomlRead, TextKeysAcceptEveryStringForm) {
  const AppConfig c = read_ok(
      "[server]\napi_host = '127.0.0.1'\nws_host = \"\"\"\n::1\"\"\"\n"
      "[logging]\nlevel = \"DEBUG\"\nformat = '''json'''\n");
  EXPECT_EQ(c.server.api_host, "127.0.0.1");
  EXPECT_EQ(c.server.ws_host, "::1");
  EXPECT_EQ(c.logging.level, "DEBUG");  // kept as written
  EXPECT_EQ(c.logging.format, "json");
}

// Nothing is converted between kinds: the string "true" and the integer 1 are both refused for a
// flag, and a single string is not taken as a one-element list. The last row shows that list
// elements are checked too, since "a" passes and the 1 after it is what gets reported.
TEST(ConfigTomlRead, WrongKindsForTextsFlagsAndLists) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[server]\napi_host = 1\n", "invalid type: integer `1`, expected a string"},
      {"[admin]\npassword = true\n", "expected a string"},
      {"[security]\njwt_secret = 1979-05-27T07:32:00Z\n", "expected a string"},
      {"[ws_auth]\nmode = [\"basic\"]\n", "expected a string"},
      {"[ws_auth]\nmode = {}\n", "expected a string"},
      {"[ws_auth]\nreject_unknown_charge_points = \"true\"\n", "expected a boolean"},
      {"[ws_auth]\nreject_unknown_charge_points = 1\n", "expected a boolean"},
      {"[cors]\nallowed_origins = \"*\"\n", "expected a sequence"},
      {"[cors]\nallowed_origins = {a = 1}\n", "expected a sequence"},
      {"[cors]\nallowed_origins = [\"a\", 1]\n", "expected a string"},
  };
  for (const auto& [text, expect] : cases) EXPECT_THAT(read_error(text), HasSubstr(expect)) << text;
}

// When a whole section has the wrong kind, the message names the record type, such as
// ServerConfig, and not the TOML key. Arrays are absent from the rows because an array is an
// accepted positional form of a section.
TEST(ConfigTomlRead, StructErrorsNameTheRecord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"server = \"x\"\n", "invalid type: string \"x\", expected struct ServerConfig"},
      {"server = 1\n", "expected struct ServerConfig"},
      {"database = 1.5\n", "expected struct DatabaseSettings"},
      {"[database]\nsqlite = \"x\"\n", "expected struct SqliteConfig"},
      {"[database]\npostgres = true\n", "expected struct PostgresConfig"},
      {"[database]\npool = 3\n", "invalid type: integer `3`, expected struct DatabasePoolConfig"},
      {"security = false\n", "expected struct SecurityConfig"},
      {"admin = \"root\"\n", "expected struct AdminConfig"},
      {"logging = 2\n", "expected struct LoggingConfig"},
      {"cors = \"*\"\n", "expected struct CorsConfig"},
      {"rate_limit = 5\n", "expected struct RateLimitConfig"},
      {"ws_auth = \"basic\"\n", "expected struct WsAuthConfig"},
      {"ws_auth = 1979-05-27\n", "expected struct WsAuthConfig"},
  };
  for (const auto& [text, expect] : cases) EXPECT_THAT(read_error(text), HasSubstr(expect)) << text;
}

TEST(ConfigTomlRead, ErrorCarriesKeyPathAndPosition) {
  // The bad port stands on the third line of the text, which is the line the message must give
  // along with the dotted key path.
  const std::string e = read_error("[server]\napi_host = \"a\"\napi_port = 70000\n");
  EXPECT_THAT(e, HasSubstr("server.api_port"));
  EXPECT_THAT(e, HasSubstr("line 3"));
  // An unclosed header is a syntax error, so there is no key path to report, but the message must
  // still give the line.
  const std::string syntax = read_error("[server\n");
  EXPECT_THAT(syntax, HasSubstr("line 1"));
}

// Each text holds two faults, and the fragment looked for belongs to the earlier one. In the
// first, ws_port comes before api_port in the text though it sorts after it by name, so finding
// "b" proves text order.
TEST(ConfigTomlRead, FirstFaultInTextOrderIsReported) {
  // toml++ keeps keys sorted by name; the reader must still go by text order.
  EXPECT_THAT(read_error("[server]\nws_port = \"b\"\napi_port = \"a\"\n"), HasSubstr("\"b\""));
  EXPECT_THAT(read_error("[server]\napi_port = \"a\"\nws_port = \"b\"\n"), HasSubstr("\"a\""));
  EXPECT_THAT(read_error("[ws_auth]\nmode = 1\n[admin]\nusername = 2\n"), HasSubstr("ws_auth.mode"));
  EXPECT_THAT(read_error("[logging]\nlevel = 1\n[database]\ndriver = 2\n"), HasSubstr("logging.level"));
  // Unknown names and bad values share one order. Here the unknown section comes first and is
  // reported; in the next text the bad port comes first and wins over the unknown [zzz].
  EXPECT_THAT(read_error("zzz = {a = 1}\n[server]\napi_port = \"x\"\n"), HasSubstr("unknown section `zzz`"));
  EXPECT_THAT(read_error("[server]\napi_port = \"x\"\n[zzz]\n"), HasSubstr("server.api_port"));
}

// A key or section the settings do not have stops the reading: a misspelt key would
// otherwise leave its setting at the default without a word.
TEST(ConfigTomlRead, UnknownKeysAndSectionsAreRefused) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The position is that of the key, counted from 1, and not that of its value or line start. In
  // [wsauth] the name starts after the bracket, at column 2. In ws_auth.mod the prefix with its
  // dot takes 8 characters, so mod is at column 9. In the inline table formt starts after 28
  // characters, at column 29.
  const std::vector<Case> cases = {
      {"[ws_auth]\nmod = \"basic\"\n",
       "unknown setting `mod`, expected one of `mode`, `reject_unknown_charge_points`, `auth_failures_per_minute`, "
       "`auth_failed_ids_per_minute` "
       "(key `ws_auth.mod`, line 2, column 1)"},
      {"# site\n[wsauth]\nmode = \"basic\"\n",
       "unknown section `wsauth`, expected one of `server`, `database`, `security`, `admin`, `logging`, `cors`, "
       "`rate_limit`, `ws_auth`, `tls` (key `wsauth`, line 2, column 2)"},
      {"[Server]\napi_port = 1\n", "unknown section `Server`"},  // letter case counts
      {"unknown = 5\n", "(key `unknown`, line 1, column 1)"},
      {"[server]\nAPI_PORT = 2\n", "(key `server.API_PORT`, line 2, column 1)"},
      {"[database.pool]\nconnect_timeout = 10\n", "(key `database.pool.connect_timeout`, line 2, column 1)"},
      {"[database.postgres]\nuser = \"x\"\n", "(key `database.postgres.user`, line 2, column 1)"},
      {"[security]\njwt_algorithm = \"HS512\"\n", "(key `security.jwt_algorithm`, line 2, column 1)"},
      {"ws_auth.mod = \"basic\"\n", "(key `ws_auth.mod`, line 1, column 9)"},
      {"logging = { level = \"info\", formt = \"json\" }\n", "(key `logging.formt`, line 1, column 29)"},
  };
  for (const auto& c : cases) EXPECT_THAT(read_error(c.text), HasSubstr(c.error)) << c.text;
}

// What this system writes into a settings file reads back.
TEST(ConfigTomlRead, TheFilesThisSystemWritesReadBack) {
  // The changed values differ from the defaults (60 against 300, postgres against sqlite, two
  // origins against "*"), so a key lost in writing or reading would come back as its default and
  // break the comparison.
  AppConfig changed;
  changed.server.heartbeat_interval = 60;
  changed.database.driver = DbType::postgres;
  changed.cors.allowed_origins = {"http://a", "http://b"};
  const std::string written = changed.to_toml().value();
  EXPECT_EQ(read_ok(written), changed);
  // The password is put into the already written text, and the result must still parse and yield
  // it.
  const auto with_password = with_admin_password(written, "pw-123456");
  ASSERT_TRUE(with_password);
  EXPECT_EQ(read_ok(*with_password).admin.password, "pw-123456");
  // The settings text built from the password alone must be readable on its own, with no other
  // text to complete it.
  EXPECT_EQ(read_ok(settings_with_admin_password_only("pw-123456")).admin.password, "pw-123456");
}

// An inline table, a header and a dotted key are three TOML spellings of one table, so they must
// give equal records. The two checks on header_form then make sure that the shared result is the
// right one, with format left at its default.
TEST(ConfigTomlRead, TableForms) {
  const AppConfig inline_form = read_ok("logging = { level = \"debug\" }\n");
  const AppConfig header_form = read_ok("[logging]\nlevel = \"debug\"\n");
  const AppConfig dotted_form = read_ok("logging.level = \"debug\"\n");
  EXPECT_EQ(inline_form, header_form);
  EXPECT_EQ(dotted_form, header_form);
  EXPECT_EQ(header_form.logging.level, "debug");
  EXPECT_EQ(header_form.logging.format, "text");
}

// An array in place of a section assigns its elements to the section's keys in their fixed order.
// Fewer elements leave the later keys at their defaults, as [50] does for the last two limits.
// Reordering a section's keys would change what such texts mean.
TEST(ConfigTomlRead, PositionalArrays) {
  AppConfig c = read_ok("rate_limit = [50]\n");
  EXPECT_EQ(c.rate_limit.api_requests_per_minute, 50u);
  EXPECT_EQ(c.rate_limit.login_attempts_per_minute, 10u);
  EXPECT_EQ(c.rate_limit.ws_connections_per_minute, 600u);

  c = read_ok("rate_limit = [1, 2, 3, 4]\n");  // surplus ignored
  EXPECT_EQ(c.rate_limit.api_requests_per_minute, 1u);
  EXPECT_EQ(c.rate_limit.login_attempts_per_minute, 2u);
  EXPECT_EQ(c.rate_limit.ws_connections_per_minute, 3u);

  c = read_ok("ws_auth = [\"basic\", true]\n");
  EXPECT_EQ(c.ws_auth.mode, "basic");
  EXPECT_TRUE(c.ws_auth.reject_unknown_charge_points);
  c = read_ok("ws_auth = [\"basic\"]\n");
  EXPECT_EQ(c.ws_auth.mode, "basic");
  EXPECT_FALSE(c.ws_auth.reject_unknown_charge_points);
  EXPECT_EQ(c.ws_auth.auth_failures_per_minute, 20u);
  // The four keys take "basic", true, 7 and 300. The fifth element is not matched to a key, so its
  // kind does not matter either.
  c = read_ok("ws_auth = [\"basic\", true, 7, 300, \"fifth\"]\n");  // surplus ignored
  EXPECT_TRUE(c.ws_auth.reject_unknown_charge_points);
  EXPECT_EQ(c.ws_auth.auth_failures_per_minute, 7u);
  EXPECT_EQ(c.ws_auth.auth_failed_ids_per_minute, 300u);

  // The positional form nests and mixes with tables. The elements go to driver, sqlite and
  // postgres; the third is itself positional and fills host and port, leaving username at its
  // default. With no fourth element, pool keeps its defaults.
  c = read_ok("database = [\"postgres\", {path = \"x.db\"}, [\"db.example\", 6000]]\n");
  EXPECT_EQ(c.database.driver, DbType::postgres);
  EXPECT_EQ(c.database.sqlite.path, "x.db");
  EXPECT_EQ(c.database.postgres.host, "db.example");
  EXPECT_EQ(c.database.postgres.port, 6000);
  EXPECT_EQ(c.database.postgres.username, "ocpp");
  EXPECT_EQ(c.database.pool, DatabasePoolConfig::defaults());

  // array of tables: element n is the value of key n
  c = read_ok("[[database]]\npostgres = {}\n[[database]]\npath = \"t.db\"\n");
  // The first [[database]] table lands on driver, where { postgres = {} } is the table form of the
  // driver name. The second lands on sqlite and supplies its path.
  EXPECT_EQ(c.database.driver, DbType::postgres);
  EXPECT_EQ(c.database.sqlite.path, "t.db");
  // The single empty table is element 0, so it becomes the value of allowed_origins, which must be
  // a list.
  EXPECT_THAT(read_error("[[cors]]\n"), HasSubstr("expected a sequence"));

  c = read_ok("server = [\"h\", 1, \"w\", 2, 10, 5]\n");
  EXPECT_EQ(c.server.api_host, "h");
  EXPECT_EQ(c.server.api_port, 1);
  EXPECT_EQ(c.server.ws_host, "w");
  EXPECT_EQ(c.server.ws_port, 2);
  EXPECT_EQ(c.server.heartbeat_interval, 10);
  EXPECT_EQ(c.server.shutdown_timeout, 5u);

  // Element 0 belongs to api_host, a text, so the integer is refused even though it would be a
  // valid port.
  EXPECT_THAT(read_error("server = [1]\n"), HasSubstr("expected a string"));
  // A fault in a positional array is reported under the name of the key it stands for, not under
  // its index: the second element is login_attempts_per_minute.
  EXPECT_THAT(read_error("rate_limit = [1, \"x\"]\n"), HasSubstr("rate_limit.login_attempts_per_minute"));
}

// Setting one key of a nested table must not reset or require its siblings. For the pool this is
// checked against a default record with max_connections set to 20, for the others field by field.
TEST(ConfigTomlRead, PartialNestedRecords) {
  AppConfig c = read_ok("[database.pool]\nmax_connections = 20\n");
  DatabasePoolConfig pool;
  pool.max_connections = 20;
  EXPECT_EQ(c.database.pool, pool);
  c = read_ok("[database.postgres]\nhost = \"db\"\n");
  EXPECT_EQ(c.database.postgres.host, "db");
  EXPECT_EQ(c.database.postgres.port, 5432);
  EXPECT_EQ(c.database.postgres.username, "ocpp");
  EXPECT_EQ(c.database.postgres.password, "");
  EXPECT_EQ(c.database.postgres.database, "ocpp");
  c = read_ok("[security]\njwt_expiration_hours = 48\n");
  EXPECT_EQ(c.security.jwt_secret, "");
  EXPECT_EQ(c.security.jwt_expiration_hours, 48);
  c = read_ok("[rate_limit]\nlogin_attempts_per_minute = 5\n");
  EXPECT_EQ(c.rate_limit.api_requests_per_minute, 100u);
  EXPECT_EQ(c.rate_limit.login_attempts_per_minute, 5u);
  EXPECT_EQ(c.rate_limit.ws_connections_per_minute, 600u);
}

// A given list replaces the default "*" instead of adding to it, so an explicit empty list leaves
// no origins at all.
TEST(ConfigTomlRead, AllowedOrigins) {
  EXPECT_TRUE(read_ok("[cors]\nallowed_origins = []\n").cors.allowed_origins.empty());
  // The entries must come back as written: same order, duplicate kept, empty string kept, and the
  // spaces around "*" not trimmed.
  const std::vector<std::string> list{"https://a", "https://a", "", " * "};
  EXPECT_EQ(read_ok("[cors]\nallowed_origins = [\"https://a\", \"https://a\", \"\", \" * \"]\n").cors.allowed_origins,
            list);
}

// --- driver -------------------------------------------------------------
struct DriverCase {
  std::string value;  // the TOML text after "driver = " (or a whole table)
  bool ok;
  DbType expected;          // when ok
  std::string description;  // exact description expected in the error
};

// The driver is either a plain name or a table with exactly one key, the name, whose value is an
// empty table or empty array. A header such as [database.driver.postgres] builds that same one-key
// table. Names match by exact letter case. A bare [database.driver] is a table with 0 elements,
// while [[database.driver]] makes an array and is refused for its kind.
TEST(ConfigTomlRead, DriverGrammar) {
  const std::vector<DriverCase> cases = {
      {"driver = \"sqlite\"", true, DbType::sqlite, ""},
      {"driver = \"postgres\"", true, DbType::postgres, ""},
      {"driver = { postgres = {} }", true, DbType::postgres, ""},
      {"driver = { postgres = [] }", true, DbType::postgres, ""},
      {"driver = { sqlite = [] }", true, DbType::sqlite, ""},
      {"[database.driver]\npostgres = []", true, DbType::postgres, ""},
      {"[database.driver.postgres]", true, DbType::postgres, ""},
      {"driver = \"Postgres\"", false, {}, "unknown variant `Postgres`, expected `sqlite` or `postgres`"},
      {"driver = \"mysql\"", false, {}, "unknown variant `mysql`, expected `sqlite` or `postgres`"},
      {"driver = \"SQLite\"", false, {}, "unknown variant `SQLite`, expected `sqlite` or `postgres`"},
      {"driver = { mysql = {} }", false, {}, "unknown variant `mysql`, expected `sqlite` or `postgres`"},
      {"driver = 1", false, {}, "wanted string or table"},
      {"driver = 1.5", false, {}, "wanted string or table"},
      {"driver = true", false, {}, "wanted string or table"},
      {"driver = 1979-05-27", false, {}, "wanted string or table"},
      {"driver = [\"postgres\"]", false, {}, "wanted string or table"},
      {"driver = []", false, {}, "wanted string or table"},
      {"[[database.driver]]", false, {}, "wanted string or table"},
      {"driver = {}", false, {}, "wanted exactly 1 element, found 0 elements"},
      {"[database.driver]", false, {}, "wanted exactly 1 element, found 0 elements"},
      {"driver = { sqlite = {}, postgres = {} }", false, {}, "wanted exactly 1 element, more than 1 element"},
      {"driver = { postgres = { a = 1 } }", false, {}, "expected empty table"},
      {"driver = { postgres = [1] }", false, {}, "expected empty array"},
      {"driver = { postgres = 1 }", false, {}, "expected table, found integer"},
      {"driver = { postgres = \"x\" }", false, {}, "expected table, found string"},
      {"driver = { postgres = 1.0 }", false, {}, "expected table, found float"},
      {"driver = { postgres = false }", false, {}, "expected table, found boolean"},
      {"driver = { postgres = 1979-05-27T07:32:00Z }", false, {}, "expected table, found datetime"},
      {"driver = { postgres = 07:32:00 }", false, {}, "expected table, found datetime"},
  };
  for (const auto& c : cases) {
    const std::string text = c.value.starts_with("[") ? c.value + "\n" : "[database]\n" + c.value + "\n";
    auto r = AppConfig::from_toml(text);
    // ASSERT ends the whole test at the first mismatch, leaving later rows unchecked, because the
    // branches below read either the record or the error and need the outcome to match the row.
    ASSERT_EQ(r.has_value(), c.ok) << text << (r ? "" : r.error().message);
    // On refusal, the appended " (" fixes where the description ends. A longer message that merely
    // begins with the same words would not match.
    if (c.ok) {
      EXPECT_EQ(r->database.driver, c.expected) << text;
    } else {
      // The description is the error's first part, exactly.
      EXPECT_TRUE(r.error().message.starts_with(c.description + " (")) << text << " -> " << r.error().message;
    }
  }
}

// Calls the name lookup directly. Its message is compared whole and has no bracketed part after
// it, unlike the driver errors that come through from_toml.
TEST(ConfigTomlRead, DbTypeFromName) {
  EXPECT_EQ(db_type_from_name("sqlite"), DbType::sqlite);
  EXPECT_EQ(db_type_from_name("postgres"), DbType::postgres);
  // The lookup neither folds case nor trims: "postgres " with its trailing space is unknown. An
  // empty name is refused too and appears as an empty pair of backticks in the message.
  for (const char* bad : {"Postgres", "SQLITE", "", "mysql", "postgres "}) {
    auto r = db_type_from_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, std::string("unknown variant `") + bad + "`, expected `sqlite` or `postgres`");
  }
  // The reverse mapping yields the spellings that the lookup accepts, so a name can go to the enum
  // and back unchanged.
  EXPECT_EQ(db_type_name(DbType::sqlite), "sqlite");
  EXPECT_EQ(db_type_name(DbType::postgres), "postgres");
}

}  // namespace
}  // namespace radu::config
