#include "server/first_start_password.hpp"

#include <ostream>
#include <sstream>

#include "config/settings_text.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/connection.hpp"
#include "server/launch.hpp"
#include "shared/json/write.hpp"

namespace radu::server {

namespace fs = std::filesystem;

namespace {

enum class Accounts { none, some, unknown };

// Whether the SQLite database the settings name holds a user, opened read-only so that
// nothing is created or migrated. No file (or another driver) holds none.
Accounts accounts_in_database(const config::AppConfig& settings, const fs::path& settings_file) {
  if (settings.database.driver != config::DbType::sqlite) return Accounts::none;
  config::AppConfig resolved = settings;
  resolve_sqlite_path(resolved, settings_file);
  const std::string& path = resolved.database.sqlite.path;
  if (path.empty()) return Accounts::none;
  std::error_code ec;
  if (!fs::exists(path, ec)) return ec ? Accounts::unknown : Accounts::none;
  auto db = db::Connection::open(path, db::OpenMode::ReadOnly);
  if (!db) return Accounts::unknown;
  std::int64_t count = 0;
  const auto read_count = [&count](const db::Row& row) {
    count = row.int64(0);
    return std::expected<void, db::DbError>{};
  };
  if (!db->query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'users'", {}, read_count)) {
    return Accounts::unknown;
  }
  if (count == 0) return Accounts::none;
  if (!db->query("SELECT count(*) FROM users", {}, read_count)) return Accounts::unknown;
  return count > 0 ? Accounts::some : Accounts::none;
}

// The shell's single-quoted form of `text`.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The host a local login command reaches the API on.
std::string login_host(const std::string& api_host) {
  if (api_host.empty() || api_host == "0.0.0.0" || api_host == "::") return "localhost";
  if (api_host.find(':') != std::string::npos) return "[" + api_host + "]";
  return api_host;
}

void print_first_start_block(std::ostream& out, const fs::path& settings_file, const config::AppConfig& settings,
                             const std::string& password) {
  const std::string& username = settings.admin.username;
  std::string body = "{\"username\": ";
  json::write_string(username, body);
  body += ", \"password\": ";
  json::write_string(password, body);
  body += "}";
  out << "\n"
         "First start: no administrator password was configured, so one was generated and\n"
         "written to "
      << settings_file.string()
      << " (owner-only). It is shown only this once:\n"
         "\n"
         "  username: "
      << username << "\n  password: " << password
      << "\n"
         "\n"
         "Log in with:\n"
         "  curl -s http://"
      << login_host(settings.server.api_host) << ":" << settings.server.api_port
      << "/api/v1/auth/login -H 'Content-Type: application/json' \\\n"
         "       -d "
      << shell_quoted(body) << "\n\n"
      << std::flush;
}

}  // namespace

std::expected<std::string, crypto::CryptoError> random_admin_password() {
  // Letters and digits that cannot be taken for one another when read off the screen.
  static constexpr std::string_view kAlphabet = "23456789abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
  static constexpr std::size_t kLength = 20;
  std::string password;
  while (password.size() < kLength) {
    auto bytes = crypto::random_bytes(kLength);
    if (!bytes) return std::unexpected(bytes.error());
    for (auto b : *bytes) {
      // Rejection keeps every letter equally likely: 220 = 4 * 55.
      if (b >= 4 * kAlphabet.size()) continue;
      password.push_back(kAlphabet[b % kAlphabet.size()]);
      if (password.size() == kLength) break;
    }
  }
  return password;
}

FirstStartPassword prepare_first_start_password(const fs::path& settings_file, FirstStartOptions options) {
  if (!options.env) options.env = config::process_environment();
  if (!options.make_password) options.make_password = random_admin_password;
  FirstStartPassword result;
  if (options.env("OCPP_ADMIN_PASSWORD")) return result;  // the environment decides

  // The file as the start will load it; a missing one is the defaults.
  std::optional<std::string> text;
  std::error_code ec;
  const bool exists = fs::exists(settings_file, ec);
  if (ec) {
    result.outcome = FirstStartOutcome::not_loaded;
    return result;
  }
  config::AppConfig stored;
  if (exists) {
    auto read = config::read_settings_text(settings_file);
    auto parsed = read ? config::AppConfig::from_toml(*read)
                       : std::expected<config::AppConfig, config::ConfigError>(std::unexpected(read.error()));
    if (!parsed) {
      result.outcome = FirstStartOutcome::not_loaded;
      return result;
    }
    text = std::move(*read);
    stored = std::move(*parsed);
  }
  config::AppConfig effective = stored;
  std::ostringstream warnings;  // the JWT warning is the start's to give
  if (!effective.apply_env_overrides(options.env) || !effective.validate(warnings)) {
    result.outcome = FirstStartOutcome::not_loaded;
    return result;
  }
  result.settings = effective;
  if (text && config::admin_password_unset(*text) != true) return result;  // configured, or a form left alone

  if (options.check_accounts) {
    switch (accounts_in_database(effective, settings_file)) {
      case Accounts::some: result.outcome = FirstStartOutcome::accounts_exist; return result;
      case Accounts::unknown: result.outcome = FirstStartOutcome::accounts_unknown; return result;
      case Accounts::none: break;
    }
  }

  auto made = options.make_password();
  if (!made) {
    result.outcome = FirstStartOutcome::not_written;
    result.error = std::move(made.error().text);
    return result;
  }
  std::string new_text;
  if (text) {
    auto edited = config::with_admin_password(*text, *made);
    if (!edited) {
      result.outcome = FirstStartOutcome::not_editable;
      return result;
    }
    new_text = std::move(*edited);
  } else {
    new_text = config::settings_with_admin_password_only(*made);
  }
  if (auto written = config::write_settings_text(settings_file, new_text); !written) {
    result.outcome = FirstStartOutcome::not_written;
    result.error = std::move(written.error().message);
    return result;
  }
  result.outcome = FirstStartOutcome::written;
  result.settings.admin.password = *made;
  result.password = std::move(*made);
  return result;
}

int run_first_start_password(const fs::path& settings_file, const config::EnvLookup& env, std::ostream& out,
                             std::ostream& err) {
  FirstStartOptions options;
  options.env = env;
  options.check_accounts = true;
  auto prepared = prepare_first_start_password(settings_file, std::move(options));
  switch (prepared.outcome) {
    case FirstStartOutcome::written:
      print_first_start_block(out, settings_file, prepared.settings, prepared.password);
      return 0;
    case FirstStartOutcome::accounts_exist: out << kAccountsExistNote << std::endl; return 0;
    case FirstStartOutcome::accounts_unknown: out << kDatabaseUnreadableNote << std::endl; return 0;
    case FirstStartOutcome::not_editable:
      err << kCannotAddPrefix << settings_file.string()
          << ": set [admin].password there (at least 6 characters) or run with OCPP_ADMIN_PASSWORD" << std::endl;
      return 1;
    case FirstStartOutcome::not_written: err << "radu-server: " << prepared.error << std::endl; return 1;
    case FirstStartOutcome::not_needed:
    case FirstStartOutcome::not_loaded: return 0;
  }
  return 0;
}

}  // namespace radu::server
