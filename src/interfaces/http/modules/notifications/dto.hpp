#pragma once
// The query of the notification WebSocket: the filters of one client.

#include <optional>
#include <string>

#include "shared/json/record.hpp"

namespace radu::http::modules::notifications {

struct NotificationQuery {
  std::optional<std::string> charge_point_id;
  std::optional<std::string> event_types;
};
constexpr auto json_describe(json::tag<NotificationQuery>) {
  using T = NotificationQuery;
  return json::record("NotificationQuery", json::member("charge_point_id", &T::charge_point_id),
                      json::member("event_types", &T::event_types));
}

}  // namespace radu::http::modules::notifications
