/*
 * Collects the address of each module's add_routes in one ordered list and calls none of them;
 * registering routes is left to whoever walks the list.
 */
#include "interfaces/http/router/modules.hpp"

#include "interfaces/http/modules/analytics/handlers.hpp"
#include "interfaces/http/modules/api_doc/handlers.hpp"
#include "interfaces/http/modules/api_keys/handlers.hpp"
#include "interfaces/http/modules/auth/handlers.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "interfaces/http/modules/health/handlers.hpp"
#include "interfaces/http/modules/id_tags/handlers.hpp"
#include "interfaces/http/modules/metrics/handlers.hpp"
#include "interfaces/http/modules/monitoring/handlers.hpp"
#include "interfaces/http/modules/notifications/handlers.hpp"
#include "interfaces/http/modules/reservations/handlers.hpp"
#include "interfaces/http/modules/transactions/handlers.hpp"
#include "interfaces/http/modules/users/handlers.hpp"

namespace radu::http {

// The vector is built anew on each call, in the order written. Every function here has the same
// name, so the namespace alone tells the entries apart, and one that does not convert to
// ModuleRoutes fails to compile here. An entry left out raises no error: its module's routes are
// simply absent from the list.
std::vector<ModuleRoutes> rest_modules() {
  return {
      &modules::health::add_routes,        &modules::metrics::add_routes,    &modules::charge_points::add_routes,
      &modules::commands::add_routes,      &modules::id_tags::add_routes,    &modules::transactions::add_routes,
      &modules::analytics::add_routes,     &modules::monitoring::add_routes, &modules::reservations::add_routes,
      &modules::auth::add_routes,          &modules::users::add_routes,      &modules::api_keys::add_routes,
      &modules::notifications::add_routes, &modules::api_doc::add_routes,
  };
}

}  // namespace radu::http
