#pragma once
// The first start's administrator password: the one path by which a front door gives a
// first start a password for the first administrator, so that the account it creates can
// sign in. The desktop runs it before each start; `radu-server --first-start-password`
// (the quick start's `scripts/run.sh`) runs it before the server and prints the password.
//
// Contract of `prepare_first_start_password`
// - It writes only when the environment sets no OCPP_ADMIN_PASSWORD, the settings file
//   loads as a start loads it (read, parsed, the environment's overrides applied,
//   validated) and its `[admin]` section (or its absence) holds no password, or when the
//   file is missing. With `check_accounts`, also only while the database the settings
//   name (the SQLite file, or the PostgreSQL database) has no account: a password written
//   for an account that is never created would sign nobody in.
// - It writes only the key `[admin].password`: every other line of the file stays as it
//   stands (the edit is checked by reading the text back), and the environment's
//   overrides are never written. A missing file (and missing folders, mode 0700) is
//   created with that key alone, every other setting at its default. The file is replaced
//   atomically with mode 0600. On any failure the file is left as it was.
// - A file that does not load is left alone and nothing is written: the start that
//   follows refuses it with the reason, and never runs on defaults.
// - It never logs or prints; the password is only in the result and the file.
// Thread safety: blocking file and database I/O; the caller serialises it against any load
// or save of the same file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "infrastructure/crypto/error.hpp"

namespace radu::server {

// Makes a first administrator password, or the randomness source's error.
using PasswordMaker = std::function<std::expected<std::string, crypto::CryptoError>()>;

// A first administrator password: 20 letters and digits (no look-alikes such as 0/O, 1/l),
// about 115 bits, or EntropyUnavailable.
std::expected<std::string, crypto::CryptoError> random_admin_password();

struct FirstStartOptions {
  config::EnvLookup env;        // default: the process environment
  PasswordMaker make_password;  // default: random_admin_password
  bool check_accounts = false;  // leave the file alone while the database has an account
};

enum class FirstStartOutcome {
  written,           // a password was made and written into the file
  not_needed,        // the environment or the file configures one (or a form left alone)
  not_loaded,        // the file does not load as a start loads it: the start says why
  accounts_exist,    // the database holds an account already (`check_accounts`)
  accounts_unknown,  // the database cannot be read (`check_accounts`)
  not_editable,      // the file's text has a form the one-key edit does not handle
  not_written,       // no password could be made, or the file could not be written
};

struct FirstStartPassword {
  FirstStartOutcome outcome = FirstStartOutcome::not_needed;
  std::string password;  // `written`: the password now in the file
  std::string error;     // `not_written`: why
  // The settings as the start will load them (the environment's overrides applied);
  // defaults where the file does not load.
  config::AppConfig settings;
};

FirstStartPassword prepare_first_start_password(const std::filesystem::path& settings_file,
                                                FirstStartOptions options = {});

// Prefixes of what `run_first_start_password` says when it writes nothing.
inline constexpr std::string_view kAccountsExistNote =
    "radu-server: the settings file has no administrator password, but the database holds "
    "accounts already: log in with one of them.";
inline constexpr std::string_view kDatabaseUnreadableNote =
    "radu-server: the settings file has no administrator password and the database cannot be "
    "read, so none is generated.";
inline constexpr std::string_view kCannotAddPrefix = "radu-server: cannot add an administrator password to ";

// `radu-server --first-start-password`: prepares the file with `check_accounts`. A written
// password goes to `out` once, in a block with the user name, the file and the login
// command (`curl` against the API address, "localhost" for a wildcard host); the notes of
// existing accounts and of an unreadable database go to `out`. 0, except 1 (the reason on
// `err`, the file unchanged) when the password could not be added.
int run_first_start_password(const std::filesystem::path& settings_file, const config::EnvLookup& env,
                             std::ostream& out, std::ostream& err);

}  // namespace radu::server
