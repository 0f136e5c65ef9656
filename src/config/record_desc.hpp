// The one member table of every settings record: its
// name in reading errors ("struct ServerConfig") and its members in record order,
// declared once with the project's record machinery (shared/json/record.hpp).
// The JSON form uses these tables directly; the TOML reader and writer of
// toml_codec.cpp are generic code over the same tables.
//
// Every record keeps a member's default when the member is missing (the settings
// have no required key). The declarations are found by argument-dependent lookup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "config/app_config.hpp"
#include "shared/json/record.hpp"

namespace radu::config {

// The tag argument carries only a type: it picks the overload, and because DbType is one of its
// template arguments, argument-dependent lookup searches this namespace. A description therefore
// has to stay in radu::config beside its type.
constexpr auto json_describe(json::tag<DbType>) { return json::enumeration<DbType>("DbType", "sqlite", "postgres"); }

// The walkers below and the declaration-order JSON follow the order listed here, which need not be
// the struct's: trusted_proxies comes last here but before the two device report budgets in
// ServerConfig.
constexpr auto json_describe(json::tag<ServerConfig>) {
  using T = ServerConfig;
  // The key is a literal of its own, apart from the C++ field name. Renaming a field leaves
  // existing settings readable, while changing a literal changes the key that is read and written.
  return json::record("ServerConfig", json::member("api_host", &T::api_host), json::member("api_port", &T::api_port),
                      json::member("ws_host", &T::ws_host), json::member("ws_port", &T::ws_port),
                      json::member("heartbeat_interval", &T::heartbeat_interval),
                      json::member("shutdown_timeout", &T::shutdown_timeout),
                      json::member("max_http_connections", &T::max_http_connections),
                      json::member("max_http_connections_per_address", &T::max_http_connections_per_address),
                      json::member("max_unfinished_message_bytes", &T::max_unfinished_message_bytes),
                      json::member("max_waiting_command_bytes", &T::max_waiting_command_bytes),
                      json::member("max_device_report_bytes_per_station", &T::max_device_report_bytes_per_station),
                      json::member("max_device_report_bytes", &T::max_device_report_bytes),
                      json::member("trusted_proxies", &T::trusted_proxies))
      .default_if_missing();
}

constexpr auto json_describe(json::tag<SqliteConfig>) {
  using T = SqliteConfig;
  return json::record("SqliteConfig", json::member("path", &T::path)).default_if_missing();
}

// The password is listed like the other members, so text written from this table carries it.
constexpr auto json_describe(json::tag<PostgresConfig>) {
  using T = PostgresConfig;
  return json::record("PostgresConfig", json::member("host", &T::host), json::member("port", &T::port),
                      json::member("username", &T::username), json::member("password", &T::password),
                      json::member("database", &T::database))
      .default_if_missing();
}

constexpr auto json_describe(json::tag<DatabasePoolConfig>) {
  using T = DatabasePoolConfig;
  return json::record("DatabasePoolConfig", json::member("max_connections", &T::max_connections),
                      json::member("min_connections", &T::min_connections),
                      json::member("connect_timeout_seconds", &T::connect_timeout_seconds),
                      json::member("idle_timeout_seconds", &T::idle_timeout_seconds),
                      json::member("max_lifetime_seconds", &T::max_lifetime_seconds))
      .default_if_missing();
}

// sqlite and postgres are both listed whatever the driver, so switching the driver keeps the other
// backend's settings. The driver itself goes through the DbType enumeration above.
constexpr auto json_describe(json::tag<DatabaseSettings>) {
  using T = DatabaseSettings;
  return json::record("DatabaseSettings", json::member("driver", &T::driver), json::member("sqlite", &T::sqlite),
                      json::member("postgres", &T::postgres), json::member("pool", &T::pool))
      .default_if_missing();
}

// With only jwt_secret given, the defaults fill the rest: 24 hours, 16 streams per user and
// "accept".
constexpr auto json_describe(json::tag<SecurityConfig>) {
  using T = SecurityConfig;
  return json::record("SecurityConfig", json::member("jwt_secret", &T::jwt_secret),
                      json::member("jwt_expiration_hours", &T::jwt_expiration_hours),
                      json::member("notification_streams_per_user", &T::notification_streams_per_user),
                      json::member("unknown_id_tags", &T::unknown_id_tags))
      .default_if_missing();
}

constexpr auto json_describe(json::tag<AdminConfig>) {
  using T = AdminConfig;
  return json::record("AdminConfig", json::member("username", &T::username), json::member("email", &T::email),
                      json::member("password", &T::password))
      .default_if_missing();
}

constexpr auto json_describe(json::tag<LoggingConfig>) {
  using T = LoggingConfig;
  return json::record("LoggingConfig", json::member("level", &T::level), json::member("format", &T::format))
      .default_if_missing();
}

constexpr auto json_describe(json::tag<CorsConfig>) {
  using T = CorsConfig;
  return json::record("CorsConfig", json::member("allowed_origins", &T::allowed_origins)).default_if_missing();
}

constexpr auto json_describe(json::tag<RateLimitConfig>) {
  using T = RateLimitConfig;
  return json::record("RateLimitConfig", json::member("api_requests_per_minute", &T::api_requests_per_minute),
                      json::member("login_attempts_per_minute", &T::login_attempts_per_minute),
                      json::member("ws_connections_per_minute", &T::ws_connections_per_minute))
      .default_if_missing();
}

// mode is a plain string here, not an enumeration like DbType, so an unknown word passes the
// reading and is turned down later by AppConfig::validate.
constexpr auto json_describe(json::tag<WsAuthConfig>) {
  using T = WsAuthConfig;
  return json::record("WsAuthConfig", json::member("mode", &T::mode),
                      json::member("reject_unknown_charge_points", &T::reject_unknown_charge_points),
                      json::member("auth_failures_per_minute", &T::auth_failures_per_minute),
                      json::member("auth_failed_ids_per_minute", &T::auth_failed_ids_per_minute))
      .default_if_missing();
}

constexpr auto json_describe(json::tag<TlsConfig>) {
  using T = TlsConfig;
  return json::record("TlsConfig", json::member("cert_file", &T::cert_file), json::member("key_file", &T::key_file),
                      json::member("client_ca_file", &T::client_ca_file), json::member("ws", &T::ws),
                      json::member("api", &T::api))
      .default_if_missing();
}

// The root of the tables: each member is a section with a description of its own above. A new
// section needs both its own overload and an entry here, or the code over these tables passes it
// by.
constexpr auto json_describe(json::tag<AppConfig>) {
  using T = AppConfig;
  return json::record("AppConfig", json::member("server", &T::server), json::member("database", &T::database),
                      json::member("security", &T::security), json::member("admin", &T::admin),
                      json::member("logging", &T::logging), json::member("cors", &T::cors),
                      json::member("rate_limit", &T::rate_limit), json::member("ws_auth", &T::ws_auth),
                      json::member("tls", &T::tls))
      .default_if_missing();
}

// --- generic access for the TOML reader and writer -------------------------------------
namespace fields {

template <class T>
concept SettingsRecord = json::JsonRecord<T>;

// "struct " and the record's name.
template <SettingsRecord R>
std::string record_name() {
  return json::expecting<R>();
}

// Calls f(member) for every member of R in record order; a member has `name`
// (std::string_view), `ptr` (pointer to member) and `field_type`.
template <SettingsRecord R, class F>
constexpr void for_each_member(F&& f) {
  // The fold over the comma operator runs strictly left to right, which gives the record order.
  // Members differ in type, so f must be callable with all of them, as a generic lambda is; what
  // it returns is dropped.
  std::apply([&](const auto&... m) { (f(m), ...); }, json::RecordInfo<R>::desc.members);
}

// Calls f(member) for the member named exactly `name`; false when R has none.
template <SettingsRecord R, class F>
constexpr bool visit_member_named(std::string_view name, F&& f) {
  bool found = false;
  // The walk cannot stop early, so members after the match are still visited and skipped by the
  // flag. f is compiled for each member of R, although it runs for one at most.
  for_each_member<R>([&](const auto& m) {
    // Looking up "api_port" in ServerConfig passes api_host, calls f at the second member and
    // skips the rest. Case counts: "API_PORT" matches nothing.
    if (!found && m.name == name) {
      found = true;
      f(m);
    }
  });
  // Says only whether the name is known; a result or failure of f has to come back through what f
  // captures.
  return found;
}

}  // namespace fields
}  // namespace radu::config
