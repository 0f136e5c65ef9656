// The one map from an error's kind to the status that answers it.
#include "interfaces/http/error_status.hpp"

#include "interfaces/http/api_response.hpp"

#include <gtest/gtest.h>

namespace radu::http {
namespace {

namespace identity = application::identity;
using identity::AuthError;
using identity::IdentityErrorKind;

TEST(ErrorStatus, EachKindHasItsStatus) {
  const std::pair<IdentityErrorKind, Status> kinds[] = {
      {IdentityErrorKind::Validation, Status::bad_request},
      {IdentityErrorKind::Unauthorized, Status::unauthorized},
      {IdentityErrorKind::Forbidden, Status::forbidden},
      {IdentityErrorKind::NotFound, Status::not_found},
      {IdentityErrorKind::Conflict, Status::conflict},
      {IdentityErrorKind::Storage, Status::service_unavailable},
      {IdentityErrorKind::Internal, Status::internal_server_error},
  };
  for (const auto& [kind, status] : kinds) EXPECT_EQ(identity_error_status(kind), status) << static_cast<int>(kind);

  const std::pair<AuthError, Status> refusals[] = {
      {AuthError::MissingToken, Status::unauthorized},  {AuthError::InvalidToken, Status::unauthorized},
      {AuthError::TokenExpired, Status::unauthorized},  {AuthError::InvalidCredentials, Status::unauthorized},
      {AuthError::InvalidApiKey, Status::unauthorized}, {AuthError::InsufficientPermissions, Status::forbidden},
      {AuthError::UserNotFound, Status::not_found},
  };
  for (const auto& [error, status] : refusals) {
    EXPECT_EQ(auth_error_status(error), status) << identity::auth_error_message(error);
  }
}

// A route's ApiError is answered by its kind; the forms a route words itself take the same
// status, and a failure answered as the server's own is 500 unless it is a storage failure.
TEST(ErrorStatus, AnApiErrorIsAnsweredByItsKind) {
  using K = domain::ApiErrorKind;
  const std::pair<K, Status> kinds[] = {
      {K::NotFound, Status::not_found},
      {K::Validation, Status::bad_request},
      {K::Conflict, Status::conflict},
      {K::Unauthorized, Status::unauthorized},
      {K::Forbidden, Status::forbidden},
      {K::ChargePointOffline, Status::not_found},
      {K::CommandTimeout, Status::internal_server_error},
      {K::Storage, Status::service_unavailable},
      {K::Busy, Status::service_unavailable},
      {K::CommandFailed, Status::internal_server_error},
  };
  for (const auto& [kind, status] : kinds) {
    EXPECT_EQ(api_error_status(kind), status) << domain::kind_name(kind);
    const Response answer = api_failure(kind, "x");
    EXPECT_EQ(answer.result(), status) << domain::kind_name(kind);
    // Only the kind that says "ask again later" tells when.
    const auto retry = answer.find(boost::beast::http::field::retry_after);
    if (kind == K::Busy) {
      ASSERT_NE(retry, answer.end());
      EXPECT_EQ(retry->value(), kBusyRetryAfter);
    } else {
      EXPECT_EQ(retry, answer.end()) << domain::kind_name(kind);
    }
  }
  EXPECT_EQ(api_error(domain::ApiError::busy("Charge point CP1 is busy: 32 commands waiting")).body(),
            R"({"success":false,"data":null,"error":"Charge point CP1 is busy: 32 commands waiting"})");
  const auto conflict = domain::ApiError::conflict("User already exists");
  EXPECT_EQ(api_error(conflict).result(), Status::conflict);
  EXPECT_EQ(api_error("Failed to save: ", conflict).body(),
            R"({"success":false,"data":null,"error":"Failed to save: Already exists: User already exists"})");
  // A Conflict is 409 wherever a repository reports it, also on a route that answers its
  // other failures as its own.
  EXPECT_EQ(api_internal_error(conflict).result(), Status::conflict);
  EXPECT_EQ(api_internal_error(conflict).body(), api_error(conflict).body());
  EXPECT_EQ(api_internal_error(domain::ApiError::validation("no")).result(), Status::internal_server_error);
  EXPECT_EQ(api_internal_error(domain::ApiError::database("disk I/O error")).result(), kStorageFailureStatus);
  EXPECT_EQ(api_internal_failure("hash failed").result(), Status::internal_server_error);
}

// A storage failure is 503 whatever the route answers the rest with; nothing else is.
TEST(ErrorStatus, AStorageFailureIs503OnEveryRoute) {
  for (Status route : {Status::not_found, Status::bad_request, Status::internal_server_error}) {
    EXPECT_EQ(error_status(route, domain::ApiError::database("database or disk is full")), kStorageFailureStatus);
    EXPECT_EQ(error_status(route, domain::ApiError::validation("Database error: database or disk is full")), route);
    EXPECT_EQ(error_status(route, domain::ApiError::not_found("ChargePoint", "id", "CP1")), route);
  }
  EXPECT_EQ(kStorageFailureStatus, Status::service_unavailable);

  const std::pair<db::DbFault, Status> faults[] = {
      {db::DbFault::Storage, Status::service_unavailable},      {db::DbFault::Duplicate, Status::internal_server_error},
      {db::DbFault::Constraint, Status::internal_server_error}, {db::DbFault::NotFound, Status::internal_server_error},
      {db::DbFault::Other, Status::internal_server_error},
  };
  for (const auto& [fault, status] : faults) {
    EXPECT_EQ(db_error_status(db::DbError(db::DbErrorKind::Execution, "cause", fault)), status)
        << static_cast<int>(fault);
  }
}

}  // namespace
}  // namespace radu::http
