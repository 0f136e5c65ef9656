#pragma once
// The notification stream: GET /api/v1/notifications/ws on the API port. A client that
// passes the checks of the upgrade (a valid JWT or API key in the "Authorization" header
// or the `token` query parameter, an Origin the CORS list admits, a free place among at
// most kMaxNotificationClients) gets the welcome message and then one JSON text per
// domain event that passes its filters (`charge_point_id`, `event_types`).
//
// Per connection two coroutines share the connection's executor (one thread, the HTTP
// server's connection loop, or a strand; the "strand" below): the reader takes the
// client's frames (text is logged, pings are answered by the WebSocket layer, a close or
// an error ends the stream) and the writer forwards the subscriber's events: it takes
// all that the bus holds for it at once, appends the text frames of those that pass the
// filters (each event's JSON text is written once at publication and shared by every
// client) and writes them in one socket write, one batch at a time (kBatchWindow). At
// shutdown the hub closes every client with 1001 (going away) so that it reconnects to
// the next run. A client whose credential stops admitting it (its API key revoked, its
// account deactivated or deleted: NotificationHub::revoke; its token or key expired: the
// client's own timer) is closed with 1008 (policy violation) and the reason, and an INFO
// line names it.
//
// Thread safety: NotificationHub may be used from any thread; a connection's coroutines
// run on its strand.
//
// The stream's parts, one a file: the query and its filters (notification_query.hpp),
// the welcome message (notification_welcome.hpp), the hub of one run's clients
// (notification_hub.hpp) and one client's session (notification_session.hpp). This
// header brings them together for the upgrade handler.

#include <string_view>

#include "interfaces/ws/notification_hub.hpp"
#include "interfaces/ws/notification_query.hpp"
#include "interfaces/ws/notification_session.hpp"
#include "interfaces/ws/notification_welcome.hpp"

namespace radu::ws {

inline constexpr std::string_view kNotificationsPath = "/api/v1/notifications/ws";

}  // namespace radu::ws
