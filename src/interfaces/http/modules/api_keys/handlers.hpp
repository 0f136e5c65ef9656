#pragma once
// The API-key routes of the authenticated caller (any role reaches them):
//   POST /api/v1/api-keys          a key of the caller, shown this once; refused 403 when
//                                  its role would rank above the caller's (so always for
//                                  a viewer: every key carries at least the operator role)
//   GET /api/v1/api-keys           the caller's keys, by display prefix only
//   DELETE /api/v1/api-keys/{id}   deletes one of the caller's keys (an administrator's:
//                                  anyone's)
// Each answers with its own status and the envelope.
//
// Thread safety: the state is shared read-only by every request.

#include <memory>

#include "application/identity/service.hpp"
#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::api_keys {

struct ApiKeysState {
  std::shared_ptr<application::identity::IdentityService> identity;
};

boost::asio::awaitable<Response> create_api_key(const ApiKeysState& state, RestRequest& request);
boost::asio::awaitable<Response> list_api_keys(const ApiKeysState& state, RestRequest& request);
boost::asio::awaitable<Response> revoke_api_key(const ApiKeysState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::api_keys
