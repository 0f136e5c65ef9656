#pragma once
// The one map from an error's kind to the HTTP status that answers it. The layers below
// return kinds and never name a status; every route answers its errors through these.
//
//   IdentityErrorKind  Validation 400, Unauthorized 401, Forbidden 403, NotFound 404,
//                      Conflict 409, Storage 503, Internal 500
//   AuthError          by its kind (auth_error_kind): 401, or 403 InsufficientPermissions,
//                      404 UserNotFound
//   ApiError           by its kind (api_error_status): NotFound 404, Validation 400,
//                      Conflict 409, Unauthorized 401, Forbidden 403, ChargePointOffline
//                      404, CommandTimeout 500, Storage 503, Busy 503 with Retry-After,
//                      CommandFailed 500; a failure a route answers as its own
//                      (api_internal_error) 500, Storage 503 and Conflict 409 still
//   DbError            the Storage fault 503, any other 500
//
// A storage failure is answered 503 on every route (kStorageFailureStatus): the request
// was sound and may pass when sent again. A Conflict is 409 wherever a repository or
// service reports it. The command routes answer a command's failure by the kind it maps
// to (commands/flow.cpp, command_error_kind); a Busy kind's answer carries
// `Retry-After: 1` (api_retry_after).
// Pure functions; any thread.

#include <string_view>

#include <boost/beast/http/status.hpp>

#include "application/identity/access.hpp"
#include "application/identity/error.hpp"
#include "domain/api_error/api_error.hpp"
#include "infrastructure/database/error.hpp"

namespace radu::http {

using Status = boost::beast::http::status;

inline constexpr Status kStorageFailureStatus = Status::service_unavailable;
inline constexpr std::string_view kBusyRetryAfter = "1";

[[nodiscard]] Status identity_error_status(application::identity::IdentityErrorKind kind) noexcept;
[[nodiscard]] Status auth_error_status(application::identity::AuthError error) noexcept;
[[nodiscard]] Status api_error_status(domain::ApiErrorKind kind) noexcept;
// The Retry-After seconds of an answer of `kind`: "1" for Busy (asked again later, it may
// pass), empty (no header) for every other kind.
[[nodiscard]] std::string_view api_retry_after(domain::ApiErrorKind kind) noexcept;
// `otherwise`, or kStorageFailureStatus for the Storage kind, or 409 for a Conflict.
[[nodiscard]] Status error_status(Status otherwise, const domain::ApiError& error) noexcept;
[[nodiscard]] Status db_error_status(const db::DbError& error) noexcept;

}  // namespace radu::http
