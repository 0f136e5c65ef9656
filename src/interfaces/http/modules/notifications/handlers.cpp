/*
 * Admits a client to the notification stream and prepares the switch of its connection. The
 * handler checks the handshake, query and origin first, then the credential, and then takes a
 * place in the hub, repeating the last two steps if a revocation came in between. It leaves an
 * Upgrade on the connection whose run function serves the socket and whose stop function wakes the
 * same client. The ClientWake shared by the hub, run and stop links these parts; the hub's ticket
 * travels with run.
 */
#include "interfaces/http/modules/notifications/handlers.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "infrastructure/database/repositories/common.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/middleware/auth.hpp"
#include "shared/log/log.hpp"

namespace radu::http::modules::notifications {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace identity = application::identity;
using beast::http::field;

namespace {

constexpr std::string_view kRoutePrefix = "/api/v1/notifications";
constexpr std::string_view kRoutePath = "/ws";
constexpr std::string_view kNewConnectionText = "New notification WebSocket connection: charge_point=";
constexpr std::string_view kEventTypesText = ", event_types=";

// Copies no characters: the result is valid as long as the request's header fields are.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The first header of that name, if any.
std::optional<std::string_view> header(const RestRequest& request, field name) {
  const auto it = request.raw().find(name);
  if (it == request.raw().end()) return std::nullopt;
  return view(it->value());
}

Response refusal(Status status, std::string_view text) {
  log::trace(ws::kNotificationsLogTarget, text);
  return text_response(status, std::string(text));
}

// The checks of a WebSocket opening handshake, in their order; none when they pass.
std::optional<Response> check_upgrade(const RestRequest& request) {
  if (request.method() != beast::http::verb::get) return refusal(Status::method_not_allowed, kUpgradeMethodText);
  const auto connection = header(request, field::connection);
  // A missing header becomes an empty text and fails the search below like a wrong one. The search
  // is for a substring, since the header may list several options: "keep-alive, Upgrade" is
  // lowered and passes.
  std::string lowered(connection.value_or(""));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered.find("upgrade") == std::string::npos) return refusal(Status::bad_request, kUpgradeConnectionText);
  const auto upgrade = header(request, field::upgrade);
  if (!upgrade || !beast::iequals(*upgrade, "websocket")) return refusal(Status::bad_request, kUpgradeHeaderText);
  if (!header(request, field::sec_websocket_key)) return refusal(Status::bad_request, kUpgradeKeyText);
  // An absent header compares unequal to "13", so it gets the same refusal as a wrong version.
  if (header(request, field::sec_websocket_version) != "13") return refusal(Status::bad_request, kUpgradeVersionText);
  // Checked last: the request itself is a proper handshake, but its connection has no slot to
  // leave the upgrade in.
  if (request.connection().upgrade == nullptr) return refusal(Status::upgrade_required, kUpgradeStateText);
  return std::nullopt;
}

}  // namespace

asio::awaitable<Response> notification_ws_handler(const NotificationState& state, RestRequest& request) {
  if (auto refused = check_upgrade(request)) co_return std::move(*refused);
  auto query = ws::parse_notification_query(request.query());
  if (!query) co_return refusal(Status::bad_request, query.error().message);
  if (const auto origin = header(request, field::origin);
      origin && state.cors && !state.cors->current()->admits(*origin)) {
    co_return refusal(Status::forbidden, kOriginRefusedText);
  }

  // The headers win over the query parameter; none of them: MissingToken.
  const auto credential = request_credential(request.raw());
  // An error here means the headers could not be read as a credential. Headers without any
  // credential give an empty optional instead, which is what lets the query token be tried below.
  if (!credential) co_return auth_error_response(credential.error());
  // The client's strand: the one its socket runs on once upgraded.
  const auto strand = co_await asio::this_coro::executor;
  std::shared_ptr<ws::ClientWake> wake;
  std::optional<ws::NotificationHub::Ticket> ticket;
  // Repeats just for the Revoked refusal; the other outcomes of a pass either fill the ticket or
  // return. The revocation count has to be read before the credential check, or a revocation
  // during the check would already be included in it and go unnoticed by join.
  while (!ticket) {
    // A revocation while the credential is checked may be this caller's: then it is
    // checked again (see NotificationHub::join).
    const std::uint64_t revocations_seen = state.hub->revocations();
    std::expected<identity::Admission, identity::AuthFailure> admitted;
    // The token parameter counts only when the headers hold no credential. A header credential
    // that is turned down is not retried with the token.
    if (!*credential && query->token) {
      admitted = co_await state.authenticator->admit_token(*query->token);
    } else {
      admitted = co_await state.authenticator->admit(*credential);
    }
    if (!admitted) co_return auth_failure_response(admitted.error());
    // Made anew in each pass, so that the account, expiry and generation come from the admission
    // just obtained and not from one that a revocation overtook.
    wake = std::make_shared<ws::ClientWake>(strand);
    wake->grace_period = state.going_away_grace;
    wake->backlog_limit = state.backlog_limit;
    wake->username = admitted->user.username;
    wake->user_id = admitted->user.user_id;
    wake->api_key_id = admitted->user.auth_method.api_key_id;
    wake->valid_until = admitted->valid_until;
    wake->token_generation = admitted->token_generation;
    wake->clock = state.clock;
    wake->timers = state.timers;
    if (const auto& peer = request.connection().peer) {
      wake->remote_addr = peer->address().to_string() + ":" + std::to_string(peer->port());
    }
    // Everything the hub may need to know of the client is set before this call, because from here
    // on the hub can reach the wake. For example, if the count was 4 before the check and a
    // revocation made it 5, the 4 passed here lets join notice the change.
    auto joined = state.hub->join(wake, revocations_seen);
    if (joined) {
      ticket.emplace(std::move(*joined));
    } else if (joined.error() == ws::NotificationHub::Refusal::UserFull) {
      co_return refusal(Status::service_unavailable, kTooManyUserClientsText);
    } else if (joined.error() != ws::NotificationHub::Refusal::Revoked) {
      // A Revoked refusal passes both branches and leaves the ticket empty, so the loop runs
      // again.
      co_return refusal(Status::service_unavailable, kTooManyClientsText);
    }
  }
  // The token has done its work; it is dropped before the query moves into the run function, which
  // would otherwise carry the credential along with the filters.
  query->token.reset();

  log::info(ws::kNotificationsLogTarget, std::string(kNewConnectionText) + db::debug_opt(query->charge_point_id) +
                                             std::string(kEventTypesText) + db::debug_opt(query->event_types));

  // The captures of a non-mutable lambda are const, so a ticket captured directly could not be
  // moved out of it. Behind a shared pointer it can, but just once: run must not be called a
  // second time. If run is never called, the ticket is destroyed with the closure.
  auto held = std::make_shared<ws::NotificationHub::Ticket>(std::move(*ticket));
  // Copies the header fields without a body, so that run does not depend on this request still
  // existing.
  auto head = beast::http::request<beast::http::empty_body>(request.raw().base());
  Upgrade upgrade;
  upgrade.run = [head = std::move(head), bus = state.bus, query = std::move(*query), held, wake](
                    net::TimedStream socket, Response answer) {
    return ws::serve_notification_client(std::move(socket), head, std::move(answer), bus, query, std::move(*held),
                                         wake);
  };
  // Shares the wake with run, so the stop reaches the very client that run serves.
  upgrade.stop = [wake] { ws::wake_going_away(wake); };
  // The upgrade is in place before the 101 is returned, so whoever receives that answer finds it
  // on the connection.
  request.connection().upgrade->upgrade = std::move(upgrade);
  co_return empty_response(Status::switching_protocols);
}

void add_notification_route(RouteTable& table, NotificationState state) {
  if (state.revocations) {
    state.revocations->listen(
        [weak = std::weak_ptr<ws::NotificationHub>(state.hub)](const application::identity::Revocation& revocation) {
          if (auto hub = weak.lock()) hub->revoke(revocation);
        });
  }
  // Comes after the listener is set up, because the move empties the state that the hub is read
  // from.
  auto shared = std::make_shared<const NotificationState>(std::move(state));
  // The group gets no authentication: the handler checks the credential itself, as it also accepts
  // the token parameter and answers handshake and origin errors first.
  RouteGroup(table, std::string(kRoutePrefix)).get(kRoutePath, [shared](RestRequest& r) {
    return notification_ws_handler(*shared, r);
  });
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // The hub's capacity and the number of places the configuration counts with must agree; changing
  // just one of them stops the build.
  static_assert(ws::kMaxNotificationClients == config::kNotificationStreamPlaces);
  // The members not named here (grace period, backlog limit, clock and timers) keep the defaults
  // of NotificationState.
  NotificationState state{
      .bus = context.inputs.event_bus,
      .authenticator = context.authenticator,
      .cors = context.cors,
      .hub = ws::NotificationHub::create(ws::kMaxNotificationClients,
                                         context.inputs.settings.security.notification_streams_per_user),
      .revocations = context.revocations};
  add_notification_route(table, std::move(state));
}

}  // namespace radu::http::modules::notifications
