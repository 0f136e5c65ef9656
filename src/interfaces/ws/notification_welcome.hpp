#pragma once
// The notification stream's welcome message: the first text a client gets, echoing the
// filters it asked for (never its credential).
//
// Thread safety: a pure function; any thread (each client's session writes it on its
// strand).

#include <string>
#include <string_view>

#include "interfaces/ws/notification_query.hpp"

namespace radu::ws {

inline constexpr std::string_view kWelcomeMessageText = "Connected to notification stream";

// The welcome text: {"filters":{"charge_point_id":…,"event_types":…},"message":…,"type":"connected"}.
[[nodiscard]] std::string notification_welcome(const NotificationQuery& query);

}  // namespace radu::ws
