// Writing the settings record as TOML, the URL and its
// masked form, the OCPP server settings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace radu::config {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kDefaultsToml = R"([server]
api_host = "0.0.0.0"
api_port = 8080
ws_host = "0.0.0.0"
ws_port = 9000
heartbeat_interval = 300
shutdown_timeout = 30
max_http_connections = 10000
max_http_connections_per_address = 0
max_unfinished_message_bytes = 67108864
max_waiting_command_bytes = 67108864
max_device_report_bytes_per_station = 33554432
max_device_report_bytes = 268435456
trusted_proxies = []

[database]
driver = "sqlite"

[database.sqlite]
path = "./ocpp.db"

[database.postgres]
host = "localhost"
port = 5432
username = "ocpp"
password = ""
database = "ocpp"

[database.pool]
max_connections = 10
min_connections = 2
connect_timeout_seconds = 5
idle_timeout_seconds = 300
max_lifetime_seconds = 1800

[security]
jwt_secret = ""
jwt_expiration_hours = 24
notification_streams_per_user = 16
unknown_id_tags = "accept"

[admin]
username = "admin"
email = "admin@example.com"
password = ""

[logging]
level = "info"
format = "text"

[cors]
allowed_origins = ["*"]

[rate_limit]
api_requests_per_minute = 100
login_attempts_per_minute = 10
ws_connections_per_minute = 600

[ws_auth]
mode = "none"
reject_unknown_charge_points = false
auth_failures_per_minute = 20
auth_failed_ids_per_minute = 200

[tls]
cert_file = ""
key_file = ""
client_ca_file = ""
ws = false
api = false
)";

TEST(ConfigTomlWrite, DefaultsInTheFixedLayout) {
  auto text = AppConfig::defaults().to_toml();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, kDefaultsToml);
}

TEST(ConfigTomlWrite, TableHeadersInOrder) {
  auto text = AppConfig::defaults().to_toml();
  ASSERT_TRUE(text);
  std::vector<std::string> headers;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[")) headers.push_back(line);
  }
  const std::vector<std::string> expected = {
      "[server]",        "[database]",   "[database.sqlite]", "[database.postgres]",
      "[database.pool]", "[security]",   "[admin]",           "[logging]",
      "[cors]",          "[rate_limit]", "[ws_auth]", "[tls]"};
  EXPECT_EQ(headers, expected);
}

TEST(ConfigTomlWrite, RoundTrip) {
  AppConfig c;
  c.server.api_host = "h\"o\\st\n\t\x01\x7f \u00e9";
  c.server.heartbeat_interval = -5;
  c.server.shutdown_timeout = 9223372036854775807ull;
  c.database.driver = DbType::postgres;
  c.database.postgres.password = "p@ss/w:rd";
  c.database.pool.max_connections = 4294967295u;
  c.security.jwt_secret = "0123456789abcdef";
  c.security.jwt_expiration_hours = std::numeric_limits<std::int64_t>::min();
  c.admin.password = "secret";
  c.cors.allowed_origins = {"https://a", "", "https://a"};
  c.ws_auth.mode = "Basic";
  c.ws_auth.reject_unknown_charge_points = true;
  c.ws_auth.auth_failures_per_minute = 5;
  auto text = c.to_toml();
  ASSERT_TRUE(text) << text.error().message;
  auto back = AppConfig::from_toml(*text);
  ASSERT_TRUE(back) << back.error().message << "\n" << *text;
  EXPECT_EQ(*back, c);

  auto defaults = AppConfig::defaults().to_toml();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(AppConfig::from_toml(*defaults), AppConfig::defaults());
}

TEST(ConfigTomlWrite, StringEscapes) {
  AppConfig c;
  c.server.api_host = "a\"b\\c\nd\te\x01\x7f/\u00e9";
  auto text = c.to_toml();
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr("api_host = \"a\\\"b\\\\c\\nd\\te\\u0001\\u007F/\u00e9\"\n"));
}

TEST(ConfigTomlWrite, ArrayLayout) {
  struct Case {
    std::vector<std::string> list;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, "allowed_origins = []\n"},
      {{"*"}, "allowed_origins = [\"*\"]\n"},
      {{"https://a", "https://b"}, "allowed_origins = [\n    \"https://a\",\n    \"https://b\",\n]\n"},
      {{"a", "b", "c"}, "allowed_origins = [\n    \"a\",\n    \"b\",\n    \"c\",\n]\n"},
  };
  for (const auto& k : cases) {
    AppConfig c;
    c.cors.allowed_origins = k.list;
    auto text = c.to_toml();
    ASSERT_TRUE(text);
    EXPECT_THAT(*text, HasSubstr("[cors]\n" + k.line + "\n[rate_limit]")) << *text;
    auto back = AppConfig::from_toml(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cors.allowed_origins, k.list);
  }
}

TEST(ConfigTomlWrite, UnsignedAboveLargestTomlIntegerCannotBeWritten) {
  const std::uint64_t too_big = 18446744073709551615ull;
  const std::uint64_t largest = 9223372036854775807ull;
  for (int which = 0; which < 4; ++which) {
    AppConfig c;
    std::uint64_t* field = which == 0   ? &c.server.shutdown_timeout
                           : which == 1 ? &c.database.pool.connect_timeout_seconds
                           : which == 2 ? &c.database.pool.idle_timeout_seconds
                                        : &c.database.pool.max_lifetime_seconds;
    *field = too_big;
    auto text = c.to_toml();
    ASSERT_FALSE(text) << which;
    EXPECT_THAT(text.error().message, HasSubstr("18446744073709551615"));
    *field = largest;
    EXPECT_TRUE(c.to_toml()) << which;
    *field = largest + 1;
    EXPECT_FALSE(c.to_toml()) << which;
  }
}

// --- URL and masking -------------------------------------------
TEST(ConfigDatabaseUrl, Urls) {
  DatabaseSettings d;
  EXPECT_EQ(d.url(), "sqlite://./ocpp.db?mode=rwc");
  d.sqlite.path = "data/ocpp.db";
  EXPECT_EQ(d.url(), "sqlite://data/ocpp.db?mode=rwc");
  d.sqlite.path = "C:\\Users\\me\\AppData\\Roaming\\kovalta-csms\\ocpp.db";
  EXPECT_EQ(d.url(), "sqlite://C:\\Users\\me\\AppData\\Roaming\\kovalta-csms\\ocpp.db?mode=rwc");
  d.sqlite.path = "/var/lib/radu/a b#c?.db";
  EXPECT_EQ(d.url(), "sqlite:///var/lib/radu/a b#c?.db?mode=rwc");

  d.driver = DbType::postgres;
  EXPECT_EQ(d.url(), "postgres://ocpp:@localhost:5432/ocpp");
  d.postgres.password = "p@ss/word";
  EXPECT_EQ(d.url(), "postgres://ocpp:p@ss/word@localhost:5432/ocpp");
  d.postgres.port = 0;
  d.postgres.host = "db";
  d.postgres.username = "u";
  d.postgres.database = "d";
  d.postgres.password = "x";
  EXPECT_EQ(d.url(), "postgres://u:x@db:0/d");
  d.pool.max_connections = 99;  // pool values never enter the URL
  EXPECT_EQ(d.url(), "postgres://u:x@db:0/d");
}

TEST(ConfigDatabaseUrl, Masking) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sqlite://./ocpp.db?mode=rwc", "sqlite://./ocpp.db?mode=rwc"},
      {"sqlite://C:\\x\\ocpp.db?mode=rwc", "sqlite://C:\\x\\ocpp.db?mode=rwc"},
      {"postgres://ocpp:@localhost:5432/ocpp", "postgres://ocpp:@localhost:5432/ocpp"},
      {"postgres://ocpp:secret@localhost:5432/ocpp", "postgres://ocpp:****@localhost:5432/ocpp"},
      {"postgres://ocpp:p@ss/word@localhost:5432/ocpp", "postgres://ocpp:****@localhost:5432/ocpp"},
      {"postgres://ocpp:a:b@h:1/d", "postgres://ocpp:****@h:1/d"},
      {"postgres://ocpp@h:1/d", "postgres://ocpp@h:1/d"},  // no colon: no password
      {"postgres://:pw@h/d", "postgres://:****@h/d"},
      {"no-scheme:pw@host", "no-scheme:pw@host"},
      {"a@b://user:pw@host", "a@b://user:****@host"},
      {"x://host/path", "x://host/path"},
      {"", ""},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(mask_database_url(url), masked) << url;

  DatabaseSettings d;
  d.driver = DbType::postgres;
  d.postgres.password = "hunter2";
  EXPECT_EQ(mask_database_url(d.url()), "postgres://ocpp:****@localhost:5432/ocpp");
}

// --- OcppServerConfig -----------------------------------------------
TEST(ConfigOcppServer, DerivedRecordAndAddress) {
  AppConfig c;
  c.server.ws_host = "127.0.0.1";
  c.server.ws_port = 0;
  c.server.heartbeat_interval = 42;
  OcppServerConfig o = c.ocpp_server_config();
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.heartbeat_interval, 42);
  EXPECT_EQ(o.address(), "127.0.0.1:0");
  c.server.ws_host = "changed";
  EXPECT_EQ(o.host, "127.0.0.1");  // independent copy

  EXPECT_EQ(AppConfig{}.ocpp_server_config().address(), "0.0.0.0:9000");
  EXPECT_EQ((OcppServerConfig{"::1", 300, 9000}.address()), "::1:9000");
  EXPECT_EQ((OcppServerConfig{"", 300, 9000}.address()), ":9000");
  EXPECT_EQ((OcppServerConfig{"h", 300, 65535}.address()), "h:65535");
  EXPECT_EQ(ServerConfig{}.api_address(), "0.0.0.0:8080");
}

}  // namespace
}  // namespace radu::config
