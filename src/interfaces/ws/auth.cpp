#include "interfaces/ws/auth.hpp"

#include <algorithm>
#include <cctype>

#include "infrastructure/crypto/password.hpp"
#include "interfaces/ws/handshake.hpp"
#include "shared/log/log.hpp"

namespace radu::ws {

namespace {
// bcrypt uses the first 72 bytes of a password; longer ones are compared on those.
constexpr std::size_t kBcryptPasswordBytes = 72;

AuthFailure same(std::string text) { return AuthFailure{text, text}; }
}  // namespace

boost::asio::awaitable<std::optional<AuthFailure>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization_header,
    const config::WsAuthConfig& ws_auth, const db::RepositoryProvider& repositories,
    async::BlockingPool& blocking) {
  const std::string id(charge_point_id);
  std::string mode = ws_auth.mode;
  std::transform(mode.begin(), mode.end(), mode.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  if (mode == "basic") {
    auto credentials = authorization_header ? parse_basic_auth(*authorization_header) : std::nullopt;
    if (!credentials) co_return same(std::string(kBasicAuthRequiredText));
    auto& [username, password] = *credentials;
    if (username != id) {
      co_return same("Basic Auth username '" + username + "' does not match charge point ID '" + id + "'");
    }
    auto found = co_await repositories.charge_points()->find_by_id(id);
    if (!found) {
      co_return AuthFailure{std::string(kAuthDatabaseErrorText),
                            std::string(kAuthDatabaseErrorText) + ": " + found.error().to_string()};
    }
    if (!*found) co_return same("Unknown charge point '" + id + "'");
    const auto& hash = (*found)->password_hash;
    if (!hash) {
      co_return same("Charge point '" + id + "' has no password configured — set one via the API");
    }
    // A NUL byte cannot be part of a bcrypt password: such a password is refused.
    if (password.find('\0') != std::string::npos) co_return same(std::string(kInvalidPasswordText));
    if (password.size() > kBcryptPasswordBytes) password.resize(kBcryptPasswordBytes);
    const std::string& stored = *hash;
    auto verify = [&password, &stored] { return crypto::verify_password(password, stored); };
    const bool ok = co_await blocking.run(std::move(verify));
    if (!ok) co_return same(std::string(kInvalidPasswordText));
    log::info(kHandshakeLogTarget, "[" + id + "] Basic Auth verified successfully");
    co_return std::nullopt;
  }

  if (!ws_auth.reject_unknown_charge_points) co_return std::nullopt;
  auto found = co_await repositories.charge_points()->find_by_id(id);
  if (!found) {
    co_return AuthFailure{std::string(kDatabaseErrorText),
                          std::string(kDatabaseErrorText) + ": " + found.error().to_string()};
  }
  if (!*found) co_return same("Charge point '" + id + "' not registered in database");
  log::info(kHandshakeLogTarget, "[" + id + "] Charge point found in database, connection allowed");
  co_return std::nullopt;
}

}  // namespace radu::ws
