#pragma once
// IdentityError: the error value of the identity service's auth and API-key operations:
// a kind and the text the caller is told. The kind says what went wrong, not how a front
// door answers it; the REST layer maps each kind to its status in one place
// (interfaces/http/error_status.hpp).
//
//   Validation    the input breaks a rule (a length, an e-mail address, an expiry range)
//   Unauthorized  the credentials do not admit the caller
//   Forbidden     the caller is known but may not do this
//   NotFound      what the request names does not exist (for this caller)
//   Conflict      it clashes with what is stored (a username or e-mail address in use)
//   Storage       the storage failed (ApiError's Storage kind): the request was sound
//   Internal      any other failure on the server's side (a token that could not be
//                 signed, a stored row that could not be read back)
//   Busy          the password checks are full (PasswordChecks): nothing was checked,
//                 the request may pass when sent again shortly
//
// A plain value; copies share nothing.

#include <string>

namespace radu::application::identity {

enum class IdentityErrorKind { Validation, Unauthorized, Forbidden, NotFound, Conflict, Storage, Internal, Busy };

struct IdentityError {
  IdentityErrorKind kind;
  std::string message;
  friend bool operator==(const IdentityError&, const IdentityError&) = default;
};

}  // namespace radu::application::identity
