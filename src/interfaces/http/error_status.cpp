/*
 * Turns the error kinds of the identity, API and database layers into the HTTP status of the
 * answer. Two switches hold the tables; an AuthError is first reduced to an identity kind and goes
 * through the identity switch, so both share one mapping. A route that has its own status for a
 * failure goes through `error_status`, which overrides that choice in two cases.
 */
#include "interfaces/http/error_status.hpp"

namespace radu::http {

namespace identity = application::identity;

Status identity_error_status(identity::IdentityErrorKind kind) noexcept {
  using K = identity::IdentityErrorKind;
  // No default label, so a compiler can warn when a new kind is not handled; a value outside the
  // enumerators reaches the 500 below.
  switch (kind) {
    case K::Validation: return Status::bad_request;
    case K::Unauthorized: return Status::unauthorized;
    case K::Forbidden: return Status::forbidden;
    case K::NotFound: return Status::not_found;
    case K::Conflict: return Status::conflict;
    case K::Storage: return kStorageFailureStatus;
    case K::Internal: return Status::internal_server_error;
    case K::Busy: return Status::service_unavailable;
  }
  return Status::internal_server_error;
}

Status auth_error_status(identity::AuthError error) noexcept {
  return identity_error_status(identity::auth_error_kind(error));
}

Status api_error_status(domain::ApiErrorKind kind) noexcept {
  using K = domain::ApiErrorKind;
  switch (kind) {
    case K::NotFound: return Status::not_found;
    case K::Validation: return Status::bad_request;
    case K::Conflict: return Status::conflict;
    case K::Unauthorized: return Status::unauthorized;
    case K::Forbidden: return Status::forbidden;
    case K::ChargePointOffline: return Status::not_found;
    case K::CommandTimeout: return Status::internal_server_error;
    case K::Storage: return kStorageFailureStatus;
    case K::Busy: return Status::service_unavailable;
    case K::CommandFailed: return Status::internal_server_error;
  }
  return Status::internal_server_error;
}

std::string_view api_retry_after(domain::ApiErrorKind kind) noexcept {
  return kind == domain::ApiErrorKind::Busy ? kBusyRetryAfter : std::string_view{};
}

Status error_status(Status otherwise, const domain::ApiError& error) noexcept {
  if (error.is_database_error()) return kStorageFailureStatus;
  // Other kinds are not looked at: a Validation error passed with `internal_server_error` is
  // answered 500, not the 400 of `api_error_status`.
  if (error.kind() == domain::ApiErrorKind::Conflict) return Status::conflict;
  return otherwise;
}

Status db_error_status(const db::DbError& error) noexcept {
  return error.is_storage_failure() ? kStorageFailureStatus : Status::internal_server_error;
}

}  // namespace radu::http
