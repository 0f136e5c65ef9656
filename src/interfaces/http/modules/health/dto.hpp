#pragma once
// The health answer, written bare (no envelope): status, version, uptime_seconds,
// database, connected_charge_points; the database probe: status, latency_ms (null when
// the probe failed), and error, the cause of the failing writes (present only while the
// storage refuses writes).

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json/record.hpp"

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::health {

struct ComponentHealth {
  std::string status;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> error;
};
constexpr auto json_describe(json::tag<ComponentHealth>) {
  using T = ComponentHealth;
  return json::record("ComponentHealth", json::member("status", &T::status),
                      json::member("latency_ms", &T::latency_ms, json::null_if_absent),
                      json::member("error", &T::error));
}

struct HealthResponse {
  std::string status;
  std::string version;
  std::uint64_t uptime_seconds = 0;
  ComponentHealth database;
  std::uint32_t connected_charge_points = 0;
};
constexpr auto json_describe(json::tag<HealthResponse>) {
  using T = HealthResponse;
  return json::record("HealthResponse", json::member("status", &T::status), json::member("version", &T::version),
                      json::member("uptime_seconds", &T::uptime_seconds), json::member("database", &T::database),
                      json::member("connected_charge_points", &T::connected_charge_points));
}

// What the API document says of the records beyond their member tables (dto_openapi.cpp).
openapi::RecordFacts openapi_facts(json::tag<ComponentHealth>);
openapi::RecordFacts openapi_facts(json::tag<HealthResponse>);

}  // namespace radu::http::modules::health
