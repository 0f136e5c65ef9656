/*
 * Builds the connection URL from the settings record and hides the password in such a URL for
 * display. The two belong together: url() inserts its texts unescaped, and mask_database_url is
 * written to cope with that.
 */
#include "config/database_settings.hpp"

#include "config/record_desc.hpp"

namespace radu::config {

// The names come from the one declaration of DbType (record_desc.hpp), which the
// TOML and the JSON reader share.
std::string_view db_type_name(DbType type) noexcept { return json::name_of(type); }

std::expected<DbType, ConfigError> db_type_from_name(std::string_view name) {
  auto kind = json::from_name<DbType>(name);
  if (!kind) return std::unexpected(ConfigError::invalid_value(kind.error().message()));
  return *kind;
}

std::string default_sqlite_path() { return "./ocpp.db"; }
std::string default_postgres_host() { return "localhost"; }
std::string default_postgres_name() { return "ocpp"; }

std::string DatabaseSettings::url() const {
  std::string out;
  if (driver == DbType::sqlite) {
    out = "sqlite://";
    out += sqlite.path;
    out += "?mode=rwc";
    return out;
  }
  out = "postgres://";
  out += postgres.username;
  out += ':';
  out += postgres.password;
  out += '@';
  out += postgres.host;
  out += ':';
  out += std::to_string(postgres.port);
  out += '/';
  out += postgres.database;
  return out;
}

std::string mask_database_url(std::string_view url) {
  constexpr std::string_view kSchemeEnd = "://";
  constexpr std::string_view kMask = "****";
  const auto scheme_end = url.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto info_begin = scheme_end + kSchemeEnd.size();
  const auto at = url.rfind('@');
  if (at == std::string_view::npos || at < info_begin) return std::string(url);
  const auto colon = url.substr(info_begin, at - info_begin).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  const auto password_begin = info_begin + colon + 1;
  if (password_begin == at) return std::string(url);  // empty password: unchanged
  std::string out(url.substr(0, password_begin));
  // The mask has a fixed length, so it does not show how long the password is.
  out += kMask;
  out += url.substr(at);
  return out;
}

}  // namespace radu::config
