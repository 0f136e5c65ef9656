#pragma once
// Who a REST caller is and what the role layer lets them do.
//
// AuthenticatedUser is what the authentication layer puts on every request it admits;
// AuthError the refusals of that layer and of the role layer, each with its kind
// (IdentityErrorKind: Unauthorized, Forbidden or NotFound) and its fixed message. Roles rank admin > operator > viewer; a route declares the
// least role it needs (`Role`), and a caller whose role ranks below is refused with
// InsufficientPermissions.
//
// Plain values; every function is pure.

#include <optional>
#include <string>
#include <string_view>

#include "application/identity/error.hpp"
#include "infrastructure/database/entities/enums.hpp"

namespace radu::application::identity {

using db::UserRole;

// The text for a key without an owner (never admitted: see Authenticator).
inline constexpr std::string_view kApiKeyUserText = "api-key-user";

struct AuthMethod {
  // Empty for a bearer token; the key's id for an API key.
  std::optional<std::string> api_key_id;

  [[nodiscard]] bool is_jwt() const noexcept { return !api_key_id; }
  friend bool operator==(const AuthMethod&, const AuthMethod&) = default;
};

struct AuthenticatedUser {
  std::string user_id;
  std::string username;
  std::string role;  // "admin", "operator" or "viewer"
  AuthMethod auth_method;

  friend bool operator==(const AuthenticatedUser&, const AuthenticatedUser&) = default;
};

enum class AuthError {
  MissingToken,
  InvalidToken,
  TokenExpired,
  InsufficientPermissions,
  InvalidCredentials,
  UserNotFound,
  InvalidApiKey,
};

// InsufficientPermissions: Forbidden; UserNotFound: NotFound; the rest: Unauthorized.
[[nodiscard]] IdentityErrorKind auth_error_kind(AuthError e) noexcept;
[[nodiscard]] std::string_view auth_error_message(AuthError e) noexcept;
// The answer body: {"error":message,"success":false}.
[[nodiscard]] std::string auth_error_body(AuthError e);

// The least role a route admits.
enum class Role { Viewer, Operator, Admin };

// The role of a stored role text ("admin", "operator", "viewer"); none for any other.
[[nodiscard]] std::optional<Role> role_from_text(std::string_view text) noexcept;
[[nodiscard]] Role role_of(UserRole r) noexcept;
[[nodiscard]] std::string_view role_text(Role r) noexcept;
// Whether a caller with `caller` (a role text) may use a route that needs `needed`.
// An unknown role text admits nothing.
[[nodiscard]] bool role_admits(std::string_view caller, Role needed) noexcept;

}  // namespace radu::application::identity
