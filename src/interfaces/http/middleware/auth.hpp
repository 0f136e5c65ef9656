#pragma once
// The authentication layer of the protected route groups, and the role layer behind it.
//
// Per request: the "Authorization" header goes to the Authenticator (without one, an
// API key in "X-API-Key" does; "Authorization" wins when both are there); a refusal answers
// with its AuthError ({"error":message,"success":false} and its status, auth_error_status);
// a database failure is logged at WARN and answered kStorageFailureStatus. An admitted
// caller is put on the request, then the role the route declared (RouteGroup's `role`) is
// checked: a caller whose role ranks below it gets 403 "Insufficient permissions". Only
// then does the handler run.
//
// Thread safety: the layer holds only the shared authenticator; any number of requests
// may pass it at once.

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/beast/http/fields.hpp>

#include "application/identity/authenticator.hpp"
#include "interfaces/http/router/route_table.hpp"

namespace radu::http {

inline constexpr std::string_view kAuthLogTarget = "kovalta_radu::interfaces::http::middleware::auth";
inline constexpr std::string_view kAuthStorageFailedText = "Authentication failed on a database error: ";
inline constexpr std::string_view kInternalErrorText = "Internal server error";
// The API key header of the API document's "api_key" scheme.
inline constexpr std::string_view kApiKeyHeader = "x-api-key";

// The credential a request presents: its "Authorization" value, else the value of
// "X-API-Key" (where anything but an API key is refused with InvalidApiKey); none when it
// sends neither.
std::expected<std::optional<std::string_view>, application::identity::AuthError> request_credential(
    const boost::beast::http::fields& fields);

// The answer of an AuthError.
Response auth_error_response(application::identity::AuthError error);
// The answer of a failed check: its AuthError, or (a database failure, logged at WARN)
// kStorageFailureStatus.
Response auth_failure_response(const application::identity::AuthFailure& failure);

GroupLayer auth_layer(std::shared_ptr<application::identity::Authenticator> authenticator);

}  // namespace radu::http
