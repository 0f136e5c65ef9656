#pragma once
// The query records of the remote command routes.
// Choice members are free text, interpreted by the endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/modules/commands/dto_command_records.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::commands {

// The stored charging profiles to list: active_only (the endpoint takes true when not given).
struct ChargingProfileListQuery {
  std::optional<bool> active_only;
};
constexpr auto json_describe(json::tag<ChargingProfileListQuery>) {
  return json::record("ChargingProfileListQuery", json::member("active_only", &ChargingProfileListQuery::active_only));
}

// Which device report: request_id (not given: the most recent).
struct DeviceReportQuery {
  std::optional<std::int32_t> request_id;
};
constexpr auto json_describe(json::tag<DeviceReportQuery>) {
  return json::record("DeviceReportQuery", json::member("request_id", &DeviceReportQuery::request_id));
}

// The configuration keys to ask for, comma-separated (not given: all keys).
struct ConfigurationKeysQuery {
  std::optional<std::string> keys;
};
constexpr auto json_describe(json::tag<ConfigurationKeysQuery>) {
  return json::record("ConfigurationKeysQuery", json::member("keys", &ConfigurationKeysQuery::keys));
}

}  // namespace radu::http::modules::commands
