/*
 * Shapes the answers of the monitoring routes: one line per charge point and one set of counts.
 * Each struct is paired with a json_describe table that ties JSON names to members, so a new
 * member needs an entry there as well. The tag argument carries just the type and lets lookup find
 * the overload in this namespace.
 */
#pragma once
// The records of the monitoring routes (absent members written as null).

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json/record.hpp"

namespace radu::http::openapi {
// A declaration is enough to name the type as a return value; code that calls openapi_facts needs
// the full definition.
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::monitoring {

struct HeartbeatStatusDto {
  std::string charge_point_id;
  // Text made by time::format_db; absent when the monitor has no heartbeat for the charge point.
  std::optional<std::string> last_heartbeat;
  // The handler fills this with the same value as last_heartbeat, so the two are present or absent
  // together.
  std::optional<std::string> last_seen;
  bool is_connected = false;
  std::string status;
  std::optional<std::int64_t> seconds_since_heartbeat;
};
constexpr auto json_describe(json::tag<HeartbeatStatusDto>) {
  using T = HeartbeatStatusDto;
  return json::record("HeartbeatStatusDto", json::member("charge_point_id", &T::charge_point_id),
                      json::member("last_heartbeat", &T::last_heartbeat, json::null_if_absent),
                      json::member("last_seen", &T::last_seen, json::null_if_absent),
                      json::member("is_connected", &T::is_connected), json::member("status", &T::status),
                      json::member("seconds_since_heartbeat", &T::seconds_since_heartbeat, json::null_if_absent));
}

struct ConnectionStatsDto {
  std::uint64_t total = 0;
  std::uint64_t online = 0;
  std::uint64_t offline = 0;
  std::uint64_t stale = 0;
};
constexpr auto json_describe(json::tag<ConnectionStatsDto>) {
  using T = ConnectionStatsDto;
  return json::record("ConnectionStatsDto", json::member("total", &T::total), json::member("online", &T::online),
                      json::member("offline", &T::offline), json::member("stale", &T::stale));
}

// What the API document says of the counts beyond their member table (dto_openapi.cpp).
openapi::RecordFacts openapi_facts(json::tag<ConnectionStatsDto>);

}  // namespace radu::http::modules::monitoring
