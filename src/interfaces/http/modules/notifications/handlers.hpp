#pragma once
// GET /api/v1/notifications/ws: the upgrade to the notification stream on the API port.
//
// The request is refused, in this order, when: it is no WebSocket upgrade (the texts of
// the upgrade checks below, plain text); its query is unreadable (400); its `Origin` is
// one the CORS list does not admit (403; a request without one passes); it carries no
// valid JWT or API key, in the "Authorization" header, else the "X-API-Key" header (an
// API key only, as on the REST routes), else the `token` query parameter (the AuthError
// answer; a database failure is logged at WARN and answered 500); or the stream already
// has kMaxNotificationClients clients, or the caller's account already holds its share
// of them (503, each with its own text). Otherwise the connection is switched to the
// stream (ws::serve_notification_client); the server's stop tells it to go away (1001),
// and the end of its credential (a revocation reported through `revocations`, or its
// expiry) closes it with 1008.
//
// Thread safety: the state is built once per router and only read.

#include <chrono>
#include <memory>
#include <string_view>

#include "application/events/event_bus.hpp"
#include "application/identity/authenticator.hpp"
#include "interfaces/http/router/router.hpp"
#include "interfaces/ws/notifications.hpp"

namespace radu::http::modules::notifications {

inline constexpr std::string_view kUpgradeMethodText = "Request method must be `GET`";
inline constexpr std::string_view kUpgradeConnectionText = "Connection header did not include 'upgrade'";
inline constexpr std::string_view kUpgradeHeaderText = "`Upgrade` header did not include 'websocket'";
inline constexpr std::string_view kUpgradeKeyText = "`Sec-WebSocket-Key` header missing";
inline constexpr std::string_view kUpgradeVersionText = "`Sec-WebSocket-Version` header did not include '13'";
inline constexpr std::string_view kUpgradeStateText =
    "WebSocket request couldn't be upgraded since no upgrade state was present";
inline constexpr std::string_view kOriginRefusedText = "Origin not allowed";
inline constexpr std::string_view kTooManyClientsText = "Too many notification clients";
inline constexpr std::string_view kTooManyUserClientsText =
    "Too many notification clients for this user: close one of its streams first";

struct NotificationState {
  std::shared_ptr<application::events::EventBus> bus;
  std::shared_ptr<application::identity::Authenticator> authenticator;
  std::shared_ptr<const LiveCorsPolicy> cors;  // none: any origin
  std::shared_ptr<ws::NotificationHub> hub;    // one per router: the run's clients
  // How long a client told to go away may take (see ws::ClientWake).
  std::chrono::steady_clock::duration going_away_grace = ws::kGoingAwayGrace;
  // The most a client may have waiting to be sent (see ws::kMaxNotificationBacklog).
  std::size_t backlog_limit = ws::kMaxNotificationBacklog;
  // The run's revocations: add_notification_route has the hub listen to them (none: no
  // stream ends on a revocation).
  std::shared_ptr<application::identity::CredentialRevocations> revocations;
  // The clock and timers of the credentials' expiry (outliving the router).
  const time::Clock* clock = &time::system_clock();
  async::TimerSource* timers = &async::steady_timers();
};

boost::asio::awaitable<Response> notification_ws_handler(const NotificationState& state, RestRequest& request);

// The route with the router's bus, authenticator, revocations and CORS list and a hub of
// its own that gives each account `security.notification_streams_per_user` places.
void add_routes(RouteTable& table, const ModuleContext& context);
// The route with the given state.
void add_notification_route(RouteTable& table, NotificationState state);

}  // namespace radu::http::modules::notifications
