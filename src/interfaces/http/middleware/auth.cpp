#include "interfaces/http/middleware/auth.hpp"

#include "interfaces/http/api_response.hpp"
#include "shared/log/log.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace identity = application::identity;

Response auth_error_response(identity::AuthError error) {
  return json_response(static_cast<Status>(identity::auth_error_status(error)), identity::auth_error_body(error));
}

GroupLayer auth_layer(std::shared_ptr<identity::Authenticator> authenticator) {
  return [authenticator](RestRequest& request, const RouteHandler& next) -> asio::awaitable<Response> {
    std::optional<std::string_view> header;
    const auto& fields = request.raw();
    if (auto it = fields.find(boost::beast::http::field::authorization); it != fields.end()) {
      header = std::string_view(it->value().data(), it->value().size());
    }
    auto admitted = co_await authenticator->authenticate(header);
    if (!admitted) {
      if (admitted.error().kind == identity::AuthFailure::Kind::Storage) {
        log::warn(kAuthLogTarget, std::string(kAuthStorageFailedText) + admitted.error().text);
        co_return json_response(Status::internal_server_error,
                                R"({"error":")" + std::string(kInternalErrorText) + R"(","success":false})");
      }
      co_return auth_error_response(admitted.error().error);
    }
    const bool allowed = identity::role_admits(admitted->role, request.required_role());
    request.set_user(std::move(*admitted));
    if (!allowed) co_return auth_error_response(identity::AuthError::InsufficientPermissions);
    co_return co_await next(request);
  };
}

}  // namespace radu::http
