// The settings JSON form.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/value.hpp"

namespace radu::config {
namespace {

using ::testing::HasSubstr;

// On a failed read this records a test failure and returns the defaults, so the caller's later
// checks still run on a usable record instead of reading an empty result.
AppConfig read_json_ok(const std::string& text) {
  auto r = AppConfig::from_json_text(text);
  EXPECT_TRUE(r.has_value()) << text << " -> " << (r ? "" : r.error().message);
  return r ? *r : AppConfig{};
}

// An unexpected success yields an empty string, which then also fails the caller's substring
// check.
std::string read_json_error(const std::string& text) {
  auto r = AppConfig::from_json_text(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error().message;
}

// The whole document is spelled out because member order and the lack of spaces are part of the
// expected form. Adding, moving or renaming a setting, or changing a default, means changing this
// text too.
constexpr std::string_view kDefaultsJson =
    R"({"server":{"api_host":"0.0.0.0","api_port":8080,"ws_host":"0.0.0.0","ws_port":9000,)"
    R"("heartbeat_interval":300,"shutdown_timeout":30,"max_http_connections":10000,)"
    R"("max_http_connections_per_address":0,)"
    R"("max_unfinished_message_bytes":67108864,"max_waiting_command_bytes":67108864,)"
    R"("max_device_report_bytes_per_station":33554432,"max_device_report_bytes":268435456,"trusted_proxies":[]},)"
    R"("database":{"driver":"sqlite","sqlite":{"path":"./ocpp.db"},)"
    R"("postgres":{"host":"localhost","port":5432,"username":"ocpp","password":"","database":"ocpp"},)"
    R"("pool":{"max_connections":10,"min_connections":2,"connect_timeout_seconds":5,)"
    R"("idle_timeout_seconds":300,"max_lifetime_seconds":1800}},)"
    R"("security":{"jwt_secret":"","jwt_expiration_hours":24,"notification_streams_per_user":16,)"
    R"("unknown_id_tags":"accept"},)"
    R"("admin":{"username":"admin","email":"admin@example.com","password":""},)"
    R"("logging":{"level":"info","format":"text"},)"
    R"("cors":{"allowed_origins":["*"]},)"
    R"("rate_limit":{"api_requests_per_minute":100,"login_attempts_per_minute":10,)"
    R"("ws_connections_per_minute":600},)"
    R"("ws_auth":{"mode":"none","reject_unknown_charge_points":false,"auth_failures_per_minute":20,)"
    R"("auth_failed_ids_per_minute":200},)"
    R"("tls":{"cert_file":"","key_file":"","client_ca_file":"","ws":false,"api":false}})";

TEST(ConfigJson, WritesDefaultsCompactInRecordOrder) { EXPECT_EQ(AppConfig::defaults().to_json(), kDefaultsJson); }

TEST(ConfigJson, QuotesBackslashesAndControlCharactersEscaped) {
  AppConfig c;
  // The value mixes characters that must be escaped (quote, newline, backslash, tab, 0x01) with
  // ones that pass through as they are (the accented letter, the slash and 0x7f).
  c.server.api_host = "a\"b\nc\u00e9/d\\e\t\x01\x7f";
  EXPECT_THAT(c.to_json(), HasSubstr(R"("api_host":"a\"b\nc)"
                                     "\u00e9"
                                     R"(/d\\e\t\u0001)"
                                     "\x7f\""));
}

TEST(ConfigJson, RoundTrip) {
  AppConfig c;
  c.server.heartbeat_interval = -5;
  // This is the largest unsigned 64-bit value; a detour through a signed or floating type would
  // lose it.
  c.server.shutdown_timeout = 18446744073709551615ull;
  c.database.driver = DbType::postgres;
  c.database.postgres.password = "p@ss";
  c.database.pool.idle_timeout_seconds = 18446744073709551615ull;
  c.security.jwt_secret = "s3cret";
  // The lowest signed 64-bit value is written as a subtraction because 9223372036854775808 does
  // not fit a signed 64-bit literal before the minus is applied.
  c.security.jwt_expiration_hours = -9223372036854775807 - 1;
  c.admin.password = "pw";
  // An emptied list must come back empty. If the writer left it out, the reader would fill in the
  // default list with "*".
  c.cors.allowed_origins = {};
  c.ws_auth.mode = "Basic";
  c.ws_auth.reject_unknown_charge_points = true;
  c.ws_auth.auth_failures_per_minute = 0;
  auto back = AppConfig::from_json_text(c.to_json());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
  EXPECT_THAT(c.to_json(), HasSubstr(R"("cors":{"allowed_origins":[]})"));
  EXPECT_THAT(c.to_json(), HasSubstr(R"("driver":"postgres")"));
  EXPECT_THAT(
      c.to_json(),
      HasSubstr(
          R"("postgres":{"host":"localhost","port":5432,"username":"ocpp","password":"p@ss","database":"ocpp"})"));
  EXPECT_EQ(AppConfig::from_json_text(std::string(kDefaultsJson)), AppConfig::defaults());
}

TEST(ConfigJson, DefaultsAndUnknownMembers) {
  // Names match exactly, so "Server" and "apiPort" are unknown and skipped, whatever their value,
  // even null. An empty array stands for a record with no members given, just like an empty
  // object.
  const std::vector<std::string> texts = {
      "{}",
      "[]",
      R"({"Server":{"api_port":1}})",
      R"({"server":{"apiPort":1}})",
      R"({"x":null,"server":{"y":[null,{}]}})",
      R"({"server":[],"database":{}})",
  };
  for (const auto& t : texts) EXPECT_EQ(read_json_ok(t), AppConfig::defaults()) << t;

  AppConfig expected;
  expected.server.api_port = 8081;
  EXPECT_EQ(read_json_ok(R"({"server":{"api_port":8081}})"), expected);
  // an empty string is a value, not a request for the default
  EXPECT_EQ(read_json_ok(R"({"admin":{"username":""}})").admin.username, "");
}

TEST(ConfigJson, ReadErrors) {
  // Null is an error for a known member, not a request for its default. The length cases pass one
  // element too many: four for the three rate limits, ten for the nine sections. In
  // {"server":[null]} the null lands on the first member, api_host, hence the expected string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "invalid type: null, expected struct AppConfig"},
      {"1", "expected struct AppConfig"},
      {R"("x")", "expected struct AppConfig"},
      {R"({"server":null})", "invalid type: null, expected struct ServerConfig"},
      {R"({"server":true})", "expected struct ServerConfig"},
      {R"({"database":{"pool":3}})", "expected struct DatabasePoolConfig"},
      {R"({"database":{"sqlite":"x"}})", "expected struct SqliteConfig"},
      {R"({"ws_auth":"basic"})", "expected struct WsAuthConfig"},
      {R"({"server":{"api_port":"8080"}})", "invalid type: string \"8080\", expected u16"},
      {R"({"server":{"api_port":null}})", "invalid type: null, expected u16"},
      {R"({"server":[null]})", "invalid type: null, expected a string"},
      {R"({"server":{"api_host":5}})", "expected a string"},
      {R"({"ws_auth":{"reject_unknown_charge_points":1}})", "expected a boolean"},
      {R"({"ws_auth":{"reject_unknown_charge_points":null}})", "expected a boolean"},
      {R"({"cors":{"allowed_origins":"*"}})", "invalid type: string \"*\", expected a sequence"},
      {R"({"cors":{"allowed_origins":{}}})", "expected a sequence"},
      {R"({"cors":{"allowed_origins":["a",null]}})", "invalid type: null, expected a string"},
      {R"({"rate_limit":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {"[{},{},{},{},{},{},{},{},{},{}]", "fewer elements in array"},
  };
  for (const auto& [text, expect] : cases) EXPECT_THAT(read_json_error(text), HasSubstr(expect)) << text;
}

TEST(ConfigJson, Numbers) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Only plain whole numbers are read: 8080.0, 8e3 and -0 fail even though their values would fit.
  // The other failures lie just past the field's type, such as 65536 for a port, 2147483648 for
  // the signed 32-bit heartbeat and 4294967296 for a 32-bit limit.
  const std::vector<Case> cases = {
      {R"({"server":{"api_port":0}})", true},
      {R"({"server":{"api_port":65535}})", true},
      {R"({"server":{"api_port":65536}})", false},
      {R"({"server":{"api_port":-1}})", false},
      {R"({"server":{"api_port":-0}})", false},
      {R"({"server":{"api_port":8080.0}})", false},
      {R"({"server":{"api_port":8e3}})", false},
      {R"({"server":{"heartbeat_interval":-5}})", true},
      {R"({"server":{"heartbeat_interval":-2147483648}})", true},
      {R"({"server":{"heartbeat_interval":2147483648}})", false},
      {R"({"server":{"shutdown_timeout":18446744073709551615}})", true},
      {R"({"server":{"shutdown_timeout":18446744073709551616}})", false},
      {R"({"security":{"jwt_expiration_hours":-1}})", true},
      {R"({"security":{"jwt_expiration_hours":24.0}})", false},
      {R"({"rate_limit":{"api_requests_per_minute":4294967296}})", false},
  };
  // Reading checks the type's range only. A heartbeat of -5 or an expiration of -1 passes here and
  // is left for validate to refuse.
  for (const auto& c : cases) {
    auto r = AppConfig::from_json_text(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    // The second condition keeps error() from being called on a result that unexpectedly holds a
    // value.
    if (!c.ok && !r) {
      EXPECT_EQ(r.error().message, "invalid number") << c.text;
    }
  }
  EXPECT_EQ(read_json_ok(R"({"server":{"heartbeat_interval":-5}})").server.heartbeat_interval, -5);
  const AppConfig big = read_json_ok(R"({"server":{"shutdown_timeout":18446744073709551615}})");
  EXPECT_EQ(big.server.shutdown_timeout, 18446744073709551615ull);
  EXPECT_FALSE(big.to_toml());  // the settings file cannot hold it
}

TEST(ConfigJson, Driver) {
  struct Case {
    std::string driver;
    bool ok;
    DbType expected;
    std::string error;  // substring
  };
  // A driver is given either as its name or as an object with that name as its single key and null
  // as the value. Names are case-sensitive, and an object with no key or two keys is refused
  // before any name is chosen.
  const std::vector<Case> cases = {
      {R"("postgres")", true, DbType::postgres, ""},
      {R"("sqlite")", true, DbType::sqlite, ""},
      {R"({"postgres":null})", true, DbType::postgres, ""},
      {R"({"sqlite":null})", true, DbType::sqlite, ""},
      {R"("Postgres")", false, {}, "unknown variant `Postgres`, expected `sqlite` or `postgres`"},
      {R"({"mysql":null})", false, {}, "unknown variant `mysql`, expected `sqlite` or `postgres`"},
      {R"({})", false, {}, "map with a single key"},
      {R"({"sqlite":null,"postgres":null})", false, {}, "map with a single key"},
      {R"({"sqlite":0})", false, {}, "expected unit"},
      {R"({"sqlite":{}})", false, {}, "expected unit"},
      {R"({"sqlite":[]})", false, {}, "expected unit"},
      {"1", false, {}, "invalid type: number, expected string or map"},
      {"null", false, {}, "expected string or map"},
      {"true", false, {}, "expected string or map"},
      {R"(["postgres"])", false, {}, "expected string or map"},
  };
  for (const auto& c : cases) {
    // The driver text is pasted in as raw JSON, so a case can supply a value of another type as
    // well as a quoted name.
    const std::string text = R"({"database":{"driver":)" + c.driver + "}}";
    auto r = AppConfig::from_json_text(text);
    // This must stop the test on a mismatch, because the branches below read either the value or
    // the error without checking again.
    ASSERT_EQ(r.has_value(), c.ok) << text << (r ? "" : r.error().message);
    if (c.ok) {
      EXPECT_EQ(r->database.driver, c.expected);
    } else {
      EXPECT_THAT(r.error().message, HasSubstr(c.error)) << text;
    }
  }
  // the JSON and the TOML form describe an unknown name alike
  auto j = AppConfig::from_json_text(R"({"database":{"driver":"mysql"}})");
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().message, db_type_from_name("mysql").error().message);
}

TEST(ConfigJson, PositionalForms) {
  // An array fills the members in record order and leaves the rest at their defaults: 50 goes to
  // the first limit, while 10 and 600 stay. Reordering a record's members therefore changes what
  // such an array means.
  AppConfig c = read_json_ok(R"({"rate_limit":[50]})");
  EXPECT_EQ(c.rate_limit.api_requests_per_minute, 50u);
  EXPECT_EQ(c.rate_limit.login_attempts_per_minute, 10u);
  EXPECT_EQ(c.rate_limit.ws_connections_per_minute, 600u);

  c = read_json_ok(R"({"database":["postgres",{"path":"x.db"}]})");
  EXPECT_EQ(c.database.driver, DbType::postgres);
  EXPECT_EQ(c.database.sqlite.path, "x.db");
  EXPECT_EQ(c.database.postgres, PostgresConfig::defaults());
  EXPECT_EQ(c.database.pool, DatabasePoolConfig::defaults());

  // Both forms can be nested: the outer array gives server as an object and database as an array
  // holding only the driver, and the sections after them keep their defaults.
  c = read_json_ok(R"([{"api_port":1},["postgres"]])");
  EXPECT_EQ(c.server.api_port, 1);
  EXPECT_EQ(c.database.driver, DbType::postgres);
  EXPECT_EQ(c.security, SecurityConfig::defaults());

  c = read_json_ok(R"({"cors":{"allowed_origins":[]}})");
  EXPECT_TRUE(c.cors.allowed_origins.empty());
  EXPECT_THAT(c.to_json(), HasSubstr(R"("allowed_origins":[])"));
  // The outer array is the cors record and the inner one its first member, the list. Duplicates
  // and empty strings in the list are kept.
  c = read_json_ok(R"({"cors":[["a","a",""]]})");
  EXPECT_EQ(c.cors.allowed_origins, (std::vector<std::string>{"a", "a", ""}));
}

TEST(ConfigJson, FirstFaultByNameOrder) {
  // members are visited in the byte order of their names
  EXPECT_THAT(read_json_error(R"({"server":{"api_port":"x"},"admin":{"username":1}})"), HasSubstr("expected a string"));
  // api_port sorts before ws_port, so its "a" is reported although ws_port comes first in the
  // text.
  EXPECT_THAT(read_json_error(R"({"server":{"ws_port":"b","api_port":"a"}})"), HasSubstr("\"a\""));
  // In an array the order is by position: 1 meets api_host and fails before "x" is tried as the
  // port.
  EXPECT_THAT(read_json_error(R"({"server":[1,"x"]})"), HasSubstr("invalid type: number, expected a string"));
}

TEST(ConfigJson, FromParsedValue) {
  auto v = json::parse(R"({"logging":{"level":"DEBUG"}})");
  ASSERT_TRUE(v);
  auto c = AppConfig::from_json(*v);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->logging.level, "DEBUG");
  EXPECT_EQ(c->logging.format, "text");
  EXPECT_TRUE(v->is_object());  // the const overload reads a copy
  // The rvalue overload may take the parsed value apart, so v is not read again after this call.
  // Its result must equal that of the copying overload.
  auto moved = AppConfig::from_json(std::move(*v));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, *c);
  EXPECT_FALSE(AppConfig::from_json_text("{"));  // not JSON: the parser's text
}

}  // namespace
}  // namespace radu::config
