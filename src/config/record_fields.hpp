// The member tables of the settings records: for every record its name in
// reading errors ("struct ServerConfig", Part 1.101) and its members in record
// order (name, member pointer). The TOML reader and writer (and the JSON form)
// are generic code over these tables; no record has a hand-written reader.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "config/app_config.hpp"

namespace radu::config::fields {

// Ties a settings key to the field it stands for. The field type M is part of the type, so members
// of one record can differ in type and are kept in a tuple, not an array.
template <class R, class M>
struct Member {
  // A view, not a copy: the text must outlive the table, which the string literals below do.
  std::string_view name;
  // Belongs to no object; record.*ptr reaches the field in a given R, for reading or, if the
  // record is not const, for writing.
  M R::*ptr;
  using record_type = R;
  using value_type = M;
};

// Deduces R and M from the pointer, so entries need no type spelled out: for
// &ServerConfig::api_port, R is ServerConfig and M is std::uint16_t.
template <class R, class M>
constexpr Member<R, M> member(std::string_view name, M R::*ptr) {
  return {name, ptr};
}

// Specialised for every settings record.
template <class R>
struct Record;

// For a type without a specialisation, Record is incomplete; the requirement then fails quietly
// and the concept is false, so generic code can use it to tell nested records from plain values.
template <class T>
concept SettingsRecord = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::members;
};

template <>
struct Record<ServerConfig> {
  // Holds the whole phrase, "struct " included, as reading errors show it.
  static constexpr std::string_view name = "struct ServerConfig";
  static constexpr auto members = std::tuple{
      member("api_host", &ServerConfig::api_host),
      member("api_port", &ServerConfig::api_port),
      member("ws_host", &ServerConfig::ws_host),
      member("ws_port", &ServerConfig::ws_port),
      member("heartbeat_interval", &ServerConfig::heartbeat_interval),
      member("shutdown_timeout", &ServerConfig::shutdown_timeout),
  };
};

template <>
struct Record<SqliteConfig> {
  static constexpr std::string_view name = "struct SqliteConfig";
  // With one argument that is not itself a tuple, deduction still gives a tuple, here of one
  // element, so std::apply works on it as on the longer ones.
  static constexpr auto members = std::tuple{member("path", &SqliteConfig::path)};
};

template <>
struct Record<PostgresConfig> {
  static constexpr std::string_view name = "struct PostgresConfig";
  static constexpr auto members = std::tuple{
      member("host", &PostgresConfig::host),
      member("port", &PostgresConfig::port),
      member("username", &PostgresConfig::username),
      member("password", &PostgresConfig::password),
      member("database", &PostgresConfig::database),
  };
};

template <>
struct Record<DatabasePoolConfig> {
  static constexpr std::string_view name = "struct DatabasePoolConfig";
  static constexpr auto members = std::tuple{
      member("max_connections", &DatabasePoolConfig::max_connections),
      member("min_connections", &DatabasePoolConfig::min_connections),
      member("connect_timeout_seconds", &DatabasePoolConfig::connect_timeout_seconds),
      member("idle_timeout_seconds", &DatabasePoolConfig::idle_timeout_seconds),
      member("max_lifetime_seconds", &DatabasePoolConfig::max_lifetime_seconds),
  };
};

// sqlite, postgres and pool are records with tables of their own, while driver is a DbType, for
// which this header has no table; a walker has to treat the two kinds differently.
template <>
struct Record<DatabaseSettings> {
  static constexpr std::string_view name = "struct DatabaseSettings";
  static constexpr auto members = std::tuple{
      member("driver", &DatabaseSettings::driver),
      member("sqlite", &DatabaseSettings::sqlite),
      member("postgres", &DatabaseSettings::postgres),
      member("pool", &DatabaseSettings::pool),
  };
};

template <>
struct Record<SecurityConfig> {
  static constexpr std::string_view name = "struct SecurityConfig";
  static constexpr auto members = std::tuple{
      member("jwt_secret", &SecurityConfig::jwt_secret),
      member("jwt_expiration_hours", &SecurityConfig::jwt_expiration_hours),
  };
};

template <>
struct Record<AdminConfig> {
  static constexpr std::string_view name = "struct AdminConfig";
  static constexpr auto members = std::tuple{
      member("username", &AdminConfig::username),
      member("email", &AdminConfig::email),
      member("password", &AdminConfig::password),
  };
};

template <>
struct Record<LoggingConfig> {
  static constexpr std::string_view name = "struct LoggingConfig";
  static constexpr auto members = std::tuple{
      member("level", &LoggingConfig::level),
      member("format", &LoggingConfig::format),
  };
};

template <>
struct Record<CorsConfig> {
  static constexpr std::string_view name = "struct CorsConfig";
  static constexpr auto members =
      std::tuple{member("allowed_origins", &CorsConfig::allowed_origins)};
};

template <>
struct Record<RateLimitConfig> {
  static constexpr std::string_view name = "struct RateLimitConfig";
  static constexpr auto members = std::tuple{
      member("api_requests_per_minute", &RateLimitConfig::api_requests_per_minute),
      member("login_attempts_per_minute", &RateLimitConfig::login_attempts_per_minute),
      member("ws_connections_per_minute", &RateLimitConfig::ws_connections_per_minute),
  };
};

template <>
struct Record<WsAuthConfig> {
  static constexpr std::string_view name = "struct WsAuthConfig";
  static constexpr auto members = std::tuple{
      member("mode", &WsAuthConfig::mode),
      member("reject_unknown_charge_points", &WsAuthConfig::reject_unknown_charge_points),
  };
};

// The starting table for a walk over whole settings: database.pool.max_connections is found
// through AppConfig, DatabaseSettings and DatabasePoolConfig in turn.
template <>
struct Record<AppConfig> {
  static constexpr std::string_view name = "struct AppConfig";
  static constexpr auto members = std::tuple{
      member("server", &AppConfig::server),
      member("database", &AppConfig::database),
      member("security", &AppConfig::security),
      member("admin", &AppConfig::admin),
      member("logging", &AppConfig::logging),
      member("cors", &AppConfig::cors),
      member("rate_limit", &AppConfig::rate_limit),
      member("ws_auth", &AppConfig::ws_auth),
  };
};

// Taken from the tuple's type, so it follows the table by itself: 5 for PostgresConfig, 1 for
// SqliteConfig.
template <class R>
inline constexpr std::size_t member_count = std::tuple_size_v<decltype(Record<R>::members)>;

// Calls f(member) for every member of R, in record order.
template <class R, class F>
constexpr void for_each_member(F&& f) {
  // f is called as an lvalue and not forwarded, because one callable serves the whole list; state
  // it keeps carries over from member to member.
  std::apply([&](const auto&... m) { (f(m), ...); }, Record<R>::members);
}

// Calls f(member) for the member named `name`; returns false when R has none.
template <class R, class F>
constexpr bool visit_member_named(std::string_view name, F&& f) {
  bool found = false;
  // Walks the whole tuple even after a hit, as the fold has no early exit; f must therefore
  // compile for each field type in the table.
  for_each_member<R>([&](const auto& m) {
    // The flag makes the first match win should a name be listed twice, so f runs at most once.
    if (!found && m.name == name) {
      found = true;
      f(m);
    }
  });
  return found;
}

}  // namespace radu::config::fields
