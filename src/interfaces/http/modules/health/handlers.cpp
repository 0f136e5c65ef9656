/*
 * Answers the health route by running a small read against the database, looking up whether writes
 * are failing, and merging both into one verdict that sets the HTTP status and the body. The state
 * built in add_routes is shared read-only by the requests, and its start time is what the uptime
 * counts from.
 */
#include "interfaces/http/modules/health/handlers.hpp"

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/modules/health/dto.hpp"

namespace radu::http::modules::health {

namespace asio = boost::asio;

asio::awaitable<Response> health_check(const HealthState& state) {
  HealthResponse out;
  out.version = std::string(kServerVersion);
  const auto now = state.clock();
  out.uptime_seconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - state.started).count());
  out.connected_charge_points = static_cast<std::uint32_t>(state.session_registry->session_count());

  // Latency runs on the real steady clock, not on state.clock, so a clock supplied by the caller
  // moves the uptime only.
  const auto probe_start = std::chrono::steady_clock::now();
  auto probe = [](db::Connection& c) { return c.execute("SELECT 1"); };
  auto probed = co_await state.db.read(std::move(probe));
  // A database that answers reads but refuses writes is failing all the same.
  const auto writes = state.db.write_health()->state();
  const bool ok = probed && !writes.failing;
  if (probed) {
    out.database.latency_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - probe_start).count());
  }
  if (writes.failing) out.database.error = writes.reason;
  // Example: a probe answered in 3 ms while writes fail gives latency_ms 3, database "error",
  // overall "degraded" and 503.
  out.database.status = ok ? "ok" : "error";
  out.status = ok ? "ok" : "degraded";
  co_return json_record(out, ok ? Status::ok : Status::service_unavailable);
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  auto clock =
      context.inputs.steady_clock
          ? context.inputs.steady_clock
          : std::function<std::chrono::steady_clock::time_point()>([] { return std::chrono::steady_clock::now(); });
  // The route's lambda keeps this alive; health_check holds only a reference across its co_await.
  auto state = std::make_shared<const HealthState>(
      HealthState{context.inputs.session_registry, clock(), context.inputs.db, clock});
  table.add(Method::Get, "/health",
            [state](RestRequest&) -> asio::awaitable<Response> { return health_check(*state); });
}

}  // namespace radu::http::modules::health
