/*
 * Finds a request's credential, has the Authenticator check it and compares the caller's role with
 * the route's before the handler runs. Each failed step answers at once, so `next` is reached only
 * by an admitted caller of sufficient role.
 */
#include "interfaces/http/middleware/auth.hpp"

#include "infrastructure/crypto/api_key.hpp"
#include "interfaces/http/api_response.hpp"
#include "shared/log/log.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace identity = application::identity;

Response auth_error_response(identity::AuthError error) {
  return json_response(auth_error_status(error), identity::auth_error_body(error));
}

Response auth_failure_response(const identity::AuthFailure& failure) {
  if (failure.kind == identity::AuthFailure::Kind::Storage) {
    // The failure's text goes to the log alone; the client gets a fixed message.
    log::warn(kAuthLogTarget, std::string(kAuthStorageFailedText) + failure.text);
    return json_response(kStorageFailureStatus,
                         R"({"error":")" + std::string(kInternalErrorText) + R"(","success":false})");
  }
  return auth_error_response(failure.error);
}

// The returned view points into `fields`, which must stay alive and unchanged while it is used.
std::expected<std::optional<std::string_view>, identity::AuthError> request_credential(
    const boost::beast::http::fields& fields) {
  // A header that is present wins even when its value is empty; the key header is then not read.
  if (auto it = fields.find(boost::beast::http::field::authorization); it != fields.end()) {
    return std::string_view(it->value().data(), it->value().size());
  }
  if (auto key = fields.find(kApiKeyHeader); key != fields.end()) {
    // The header the API document declares for keys. It carries an API key only: any
    // other text in it is refused as an invalid key, never read as a bearer token.
    const std::string_view value(key->value().data(), key->value().size());
    if (!value.starts_with(crypto::kApiKeyPrefix)) return std::unexpected(identity::AuthError::InvalidApiKey);
    return value;
  }
  return std::nullopt;
}

GroupLayer auth_layer(std::shared_ptr<identity::Authenticator> authenticator) {
  // The captured authenticator lives in the closure, not in the coroutine's frame, so the layer
  // must outlive each call it started, as must `request` and `next`.
  return [authenticator](RestRequest& request, const RouteHandler& next) -> asio::awaitable<Response> {
    const auto credential = request_credential(request.raw());
    // Tests the refusal, not the absence: a request without a credential passes on as an empty
    // optional for the Authenticator to judge.
    if (!credential) co_return auth_error_response(credential.error());
    auto admitted = co_await authenticator->authenticate(*credential);
    if (!admitted) co_return auth_failure_response(admitted.error());
    // The role is read before the next line moves the caller away. The caller is set on the
    // request even when the answer is 403.
    const bool allowed = identity::role_admits(admitted->role, request.required_role());
    request.set_user(std::move(*admitted));
    if (!allowed) co_return auth_error_response(identity::AuthError::InsufficientPermissions);
    co_return co_await next(request);
  };
}

}  // namespace radu::http
