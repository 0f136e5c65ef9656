#pragma once
// GET /health (no authentication): the database probe "SELECT 1", the uptime since the
// router was built, the server version and the number of connected charge points.
// 200 with status "ok" when the probe succeeds, else 503 with "degraded".

#include <chrono>
#include <functional>
#include <memory>

#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::health {

inline constexpr std::string_view kServerVersion = "0.1.0";

struct HealthState {
  std::shared_ptr<application::charging::session::SessionRegistry> session_registry;
  std::chrono::steady_clock::time_point started;
  db::DbConnection db;
  std::function<std::chrono::steady_clock::time_point()> clock;
};

boost::asio::awaitable<Response> health_check(const HealthState& state);

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::health
