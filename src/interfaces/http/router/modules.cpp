#include "interfaces/http/router/modules.hpp"

#include "interfaces/http/modules/api_keys/handlers.hpp"
#include "interfaces/http/modules/auth/handlers.hpp"
#include "interfaces/http/modules/health/handlers.hpp"
#include "interfaces/http/modules/metrics/handlers.hpp"
#include "interfaces/http/modules/users/handlers.hpp"

namespace radu::http {

std::vector<ModuleRoutes> rest_modules() {
  return {
      &modules::health::add_routes,
      &modules::metrics::add_routes,
      &modules::auth::add_routes,
      &modules::users::add_routes,
      &modules::api_keys::add_routes,
  };
}

}  // namespace radu::http
