#pragma once
// The authentication routes:
//   POST /api/v1/auth/login, POST /api/v1/auth/register   public, behind the login limiter
//   GET /api/v1/auth/me, PUT /api/v1/auth/change-password  authenticated, any role
// Each answers with its own status and the envelope; the rules are the identity
// service's. Self-registration stores the account inactive until an administrator
// activates it.
//
// Thread safety: the state is shared read-only by every request.

#include <memory>

#include "application/identity/service.hpp"
#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::auth {

struct AuthState {
  std::shared_ptr<application::identity::IdentityService> identity;
};

boost::asio::awaitable<Response> login(const AuthState& state, RestRequest& request);
boost::asio::awaitable<Response> register_user(const AuthState& state, RestRequest& request);
boost::asio::awaitable<Response> get_current_user(const AuthState& state, RestRequest& request);
boost::asio::awaitable<Response> change_password(const AuthState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::auth
