#pragma once
// The user-management routes, behind the authentication layer and for administrators
// only:
//   GET /api/v1/users        the paged list, answered as the bare PaginatedResponse
//   POST /api/v1/users       a new active account (role from the body, viewer by default)
//   GET, PUT, DELETE /api/v1/users/{id}
// PUT also sets the role and the active flag when the body gives them (an administrator
// activates a self-registered account this way). Failures answer with the ApiError
// display text in the envelope.
//
// Thread safety: the state is shared read-only by every request.

#include <memory>

#include "application/identity/service.hpp"
#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::users {

struct UsersState {
  std::shared_ptr<application::identity::IdentityService> identity;
};

boost::asio::awaitable<Response> list_users(const UsersState& state, RestRequest& request);
boost::asio::awaitable<Response> get_user(const UsersState& state, RestRequest& request);
boost::asio::awaitable<Response> create_user(const UsersState& state, RestRequest& request);
boost::asio::awaitable<Response> update_user(const UsersState& state, RestRequest& request);
boost::asio::awaitable<Response> delete_user(const UsersState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::users
