/*
 * Turns authentication failures into an error kind, a message and a JSON body, and converts roles
 * between enum and text for the permission check. Role texts are matched exactly, in lower case.
 */
#include "application/identity/access.hpp"

#include "shared/json/json.hpp"

namespace radu::application::identity {

IdentityErrorKind auth_error_kind(AuthError e) noexcept {
  switch (e) {
    case AuthError::InsufficientPermissions: return IdentityErrorKind::Forbidden;
    case AuthError::UserNotFound: return IdentityErrorKind::NotFound;
    // Token, credential and API key failures all land here, as would an enumerator added later
    // without its own case.
    default: return IdentityErrorKind::Unauthorized;
  }
}

std::string_view auth_error_message(AuthError e) noexcept {
  switch (e) {
    case AuthError::MissingToken: return "Missing authentication token";
    case AuthError::InvalidToken: return "Invalid authentication token";
    case AuthError::TokenExpired: return "Token has expired";
    case AuthError::InsufficientPermissions: return "Insufficient permissions";
    case AuthError::InvalidCredentials: return "Invalid credentials";
    case AuthError::UserNotFound: return "User not found";
    case AuthError::InvalidApiKey: return "Invalid API key";
  }
  // Reached only for a value outside the cases above.
  return "Invalid authentication token";
}

std::string auth_error_body(AuthError e) {
  std::string out = "{\"error\":";
  // write_string supplies the quotes, giving for example {"error":"Token has
  // expired","success":false}.
  json::write_string(auth_error_message(e), out);
  out += ",\"success\":false}";
  return out;
}

std::optional<Role> role_from_text(std::string_view text) noexcept {
  if (text == "admin") return Role::Admin;
  if (text == "operator") return Role::Operator;
  if (text == "viewer") return Role::Viewer;
  return std::nullopt;
}

Role role_of(UserRole r) noexcept {
  switch (r) {
    case UserRole::Admin: return Role::Admin;
    case UserRole::Operator: return Role::Operator;
    case UserRole::Viewer: return Role::Viewer;
  }
  return Role::Viewer;
}

std::string_view role_text(Role r) noexcept {
  switch (r) {
    case Role::Admin: return "admin";
    case Role::Operator: return "operator";
    case Role::Viewer: return "viewer";
  }
  return "viewer";
}

bool role_admits(std::string_view caller, Role needed) noexcept {
  auto r = role_from_text(caller);
  // Unknown text, including "Admin" with a capital, is refused. The comparison needs Role's
  // enumerators to ascend in privilege; reordering them would change who is admitted.
  return r && static_cast<int>(*r) >= static_cast<int>(needed);
}

}  // namespace radu::application::identity
