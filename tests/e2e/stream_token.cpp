/*
 * Gets a bearer token by logging in over REST, and signs one locally when the login route answers
 * 404. The local way reads the user's id and role from the SQLite file and signs them with the
 * given secret, which must therefore be the one the server checks tokens with. Login and lookup
 * failures come back as error text in the std::expected. Finding a server's database below a
 * folder is a separate step that needs no running server.
 */
#include "e2e/stream_token.hpp"

#include <sqlite3.h>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "shared/json/json.hpp"

namespace radu::e2e {

namespace {

std::expected<std::string, std::string> signed_for_stored_user(const std::string& username,
                                                               const std::filesystem::path& database,
                                                               const std::string& secret) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when the open fails, so it is released here too; closing a
    // null handle does nothing.
    sqlite3_close(db);
    return std::unexpected("cannot open " + database.string());
  }
  sqlite3_stmt* stmt = nullptr;
  // Stays the result when no row matches, and also when the statement cannot be prepared.
  std::expected<std::string, std::string> out = std::unexpected("no user " + username);
  if (sqlite3_prepare_v2(db, "SELECT id, role FROM users WHERE username = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, username.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const std::string id(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      const std::string role(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
      crypto::JwtService jwt{secret};
      auto token = jwt.generate_token(id, username, role);
      if (token) {
        out = *token;
      } else {
        out = std::unexpected(std::string(token.error().text()));
      }
    }
  }
  // The statement goes first, because sqlite3_close refuses a connection that still has an
  // unfinalized one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

}  // namespace

std::expected<std::string, std::string> stream_token(unsigned short api_port, const std::string& username,
                                                     const std::string& password, const std::filesystem::path& database,
                                                     const std::string& jwt_secret) {
  RestRequest login;
  login.method = "POST";
  login.target = "/api/v1/auth/login";
  std::string body = R"({"username":)";
  json::write_string(username, body);
  body += R"(,"password":)";
  json::write_string(password, body);
  body += "}";
  login.body = std::move(body);
  const RestAnswer answer = rest_call(api_port, login);
  // Only 404 leads to local signing. A rejected login, say 401, is reported as "login answered
  // 401", so a wrong password is not hidden by a signed token.
  if (answer.status == 404) return signed_for_stored_user(username, database, jwt_secret);
  if (answer.status != 200) return std::unexpected("login answered " + std::to_string(answer.status));
  auto parsed = json::parse(answer.body);
  if (!parsed || !parsed->is_object()) return std::unexpected("login answer is no JSON object");
  const json::Value* data = parsed->as_object().find("data");
  const json::Value* token = data && data->is_object() ? data->as_object().find("token") : nullptr;
  if (!token || !token->is_string()) return std::unexpected("login answer without a token");
  return std::string(token->as_string());
}

// On PostgreSQL the result is a database URL rather than a path; an empty URL falls through to the
// file search. If several ocpp.db files lie below `home`, the last one visited wins, in an order
// the iterator does not specify. A missing `home` makes the iterator throw.
std::string database_below(const std::filesystem::path& home) {
  if (e2e_on_postgres()) {
    if (std::string url = test_database_url_below(home); !url.empty()) return url;
  }
  std::string found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    if (e.path().filename() == "ocpp.db") found = e.path().string();
  }
  return found;
}

}  // namespace radu::e2e
