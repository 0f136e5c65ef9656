#pragma once
// The API document's entry of the notification stream's upgrade. Pure function; any
// thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::notifications {

// GET /api/v1/notifications/ws: the WebSocket upgrade, its filters and its credential.
[[nodiscard]] openapi::Operation openapi_path_notification_ws();

}  // namespace radu::http::modules::notifications
