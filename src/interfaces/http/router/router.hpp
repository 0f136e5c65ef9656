#pragma once
// The REST router of one server run: the route table of every REST module behind the
// global layers, as one HTTP handler.
//
// A request meets the layers in this order, outermost first:
//   request id -> metrics -> request tracing -> CORS -> body limit -> API rate limiter
//   -> the group's own layer (authentication; the login limiter; or none) -> handler.
// The global layers wrap every answer, the 404 of an unknown path and the 405 of a
// known path included; CORS answers every OPTIONS request itself.
//
// Modules register their routes through one function each (see modules.hpp); the
// router itself holds no logic beyond the table, the layers and their settings. Each
// layer lives in a file of its own: request_id.hpp, http_metrics.hpp, cors.hpp and
// rate_limit_layer.hpp; this file runs a request through them and dispatches it.
//
// Built once per server run by `create_router`; then only read, by any number of
// connections at once. The handler keeps the router alive.

#include <memory>
#include <string>
#include <vector>

#include "application/identity/authenticator.hpp"
#include "application/identity/revocations.hpp"
#include "application/identity/service.hpp"
#include "application/identity/user_cache.hpp"
#include "interfaces/http/router/cors.hpp"
#include "interfaces/http/router/http_metrics.hpp"
#include "interfaces/http/router/log_target.hpp"
#include "interfaces/http/router/rate_limit_layer.hpp"
#include "interfaces/http/router/rate_limiter.hpp"
#include "interfaces/http/router/refusal_log.hpp"
#include "interfaces/http/router/request_id.hpp"
#include "interfaces/http/router/route_table.hpp"
#include "interfaces/http/router/state.hpp"
#include "interfaces/http/server.hpp"

namespace radu::http {

// The request body limit of every route (the body readers apply it).
inline constexpr std::size_t kRequestBodyLimit = 1024 * 1024;

// What a module's route function gets: the router's inputs, the charge-point group's
// state, and the group layers it puts on its groups.
struct ModuleContext {
  const RouterInputs& inputs;
  const AppState& app;
  // The authentication and role layer of the protected groups.
  GroupLayer auth;
  // The login rate limiter of the public auth routes.
  GroupLayer login_limit;
  // The check behind `auth` (the notification stream uses it too), and the account
  // status cache it reads: the identity service of the run must share this cache so
  // that its changes to an account take effect at once.
  std::shared_ptr<application::identity::Authenticator> authenticator;
  std::shared_ptr<application::identity::UserStatusCache> user_cache;
  // The run's accounts and API keys (auth, users and API-key routes), over that cache.
  std::shared_ptr<application::identity::IdentityService> identity;
  // The CORS settings (the notification stream checks a WebSocket's Origin against them),
  // as a reload leaves them.
  std::shared_ptr<const LiveCorsPolicy> cors;
  // What the identity service reports when an account or key stops admitting anybody
  // (the notification stream ends that principal's streams).
  std::shared_ptr<application::identity::CredentialRevocations> revocations;
};

// One module's route registration: adds its groups and routes to the table.
using ModuleRoutes = void (*)(RouteTable& table, const ModuleContext& context);

class RestRouter : public std::enable_shared_from_this<RestRouter> {
 public:
  RestRouter(RouterInputs inputs, std::vector<ModuleRoutes> modules);

  // The HTTP handler the REST task serves; it keeps this router alive.
  Handler handler();
  // One request through every layer (what `handler` runs).
  boost::asio::awaitable<Response> handle(Request request, RequestContext connection);

  // A settings reload: the CORS list and the API and login quotas of `settings` from the
  // next request on (addresses keep the admissions they have used).
  void apply_settings(const config::AppConfig& settings);

  const RateLimiter& api_limiter() const noexcept { return api_limiter_; }
  const RateLimiter& login_limiter() const noexcept { return *login_limiter_; }
  const RouteTable& routes() const noexcept { return table_; }

 private:
  boost::asio::awaitable<Response> dispatch(RestRequest& request, const RouteTable::Match& match);

  RouterInputs inputs_;
  AppState app_;
  std::shared_ptr<LiveCorsPolicy> cors_;
  RateLimiter api_limiter_;
  std::shared_ptr<RateLimiter> login_limiter_;
  RefusalLog refusals_;
  std::shared_ptr<application::identity::UserStatusCache> user_cache_;
  std::shared_ptr<application::identity::CredentialRevocations> revocations_;
  std::shared_ptr<application::identity::Authenticator> authenticator_;
  std::shared_ptr<application::identity::IdentityService> identity_;
  RouteTable table_;
};

// Builds the router of one server run with every module of `kModules` (modules.cpp).
std::shared_ptr<RestRouter> create_router(RouterInputs inputs);

}  // namespace radu::http
