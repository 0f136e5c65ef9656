// StartupError: the one error value of the server layer, why one server run could not
// start. A kind that callers decide by and the failing step's own text, nothing added
// (the launcher prints it after "Failed to start server: ", the desktop after its start
// failure prefix).
//
// A plain value: copies share nothing; the factories are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace radu::server {

enum class StartupErrorKind : std::uint8_t {
  NoTokenSecret,  // no JWT secret configured and no random one could be had
  Database,       // the database could not be opened
  DatabaseInUse,  // another server (this process or another) runs on the database file
  Migration,      // the schema migrations failed
  FirstAdmin,     // the first administrator could not be created (its password, or the store)
  Listen,         // a listener could not be bound
  Tls,            // a file of the `tls` settings could not be used
  StandbyStopped, // a stop was asked while the server waited as the standby (not a fault)
};

struct StartupError {
  StartupErrorKind kind;
  std::string text;
  // A failure after the start-up created the first administrator (a listener that could
  // not be bound): the account exists, with the configured password, though no run serves.
  bool first_admin_created = false;

  static StartupError no_token_secret(std::string text) { return {StartupErrorKind::NoTokenSecret, std::move(text)}; }
  static StartupError database(std::string text) { return {StartupErrorKind::Database, std::move(text)}; }
  static StartupError database_in_use(std::string text) { return {StartupErrorKind::DatabaseInUse, std::move(text)}; }
  static StartupError migration(std::string text) { return {StartupErrorKind::Migration, std::move(text)}; }
  static StartupError first_admin(std::string text) { return {StartupErrorKind::FirstAdmin, std::move(text)}; }
  static StartupError listen(std::string text) { return {StartupErrorKind::Listen, std::move(text)}; }
  static StartupError standby_stopped(std::string text) { return {StartupErrorKind::StandbyStopped, std::move(text)}; }
  static StartupError tls(std::string text) { return {StartupErrorKind::Tls, std::move(text)}; }

  bool operator==(const StartupError&) const = default;
};

}  // namespace radu::server
