#include "interfaces/http/router/modules.hpp"

#include "interfaces/http/modules/health/handlers.hpp"
#include "interfaces/http/modules/metrics/handlers.hpp"
#include "interfaces/http/modules/notifications/handlers.hpp"

namespace radu::http {

std::vector<ModuleRoutes> rest_modules() {
  return {
      &modules::health::add_routes,
      &modules::metrics::add_routes,
      &modules::notifications::add_routes,
  };
}

}  // namespace radu::http
