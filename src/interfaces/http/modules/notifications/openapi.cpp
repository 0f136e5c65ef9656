/*
 * Describes the WebSocket upgrade as an ordinary GET operation whose success is 101. No component
 * is named, so there is no schema collector; the messages of the stream are described in prose.
 * The texts repeat behaviour of the handler, such as where a credential may stand and which close
 * codes end the stream, and must be changed along with it.
 */
#include "interfaces/http/modules/notifications/openapi.hpp"

#include "interfaces/http/openapi/builders.hpp"

namespace radu::http::modules::notifications {

openapi::Operation openapi_path_notification_ws() {
  namespace oa = radu::http::openapi;
  oa::Operation op = oa::operation("notification_ws");
  op.summary = "Live notifications: a WebSocket stream of the server's events as JSON text messages.";
  op.description =
      "A WebSocket upgrade (GET with Upgrade: websocket). After a welcome message that echoes the filters, one "
      "text message per event that passes them. The credential is a JWT or API key of any role, in "
      "Authorization or X-API-Key, or (for browsers) the token query parameter; a browser's Origin must be "
      "admitted by the CORS settings. The stream ends with 1008 when the credential stops admitting it, and "
      "with 1001 at shutdown or restart.";
  oa::add_query_param(op, "charge_point_id", "Only events of this charge point", oa::string_schema());
  // Described as one string and not as an array, so a client sends a single comma-joined value
  // instead of repeating the parameter.
  oa::add_query_param(op, "event_types", "Comma-separated event types (e.g. transaction_started,transaction_stopped)",
                      oa::string_schema());
  // Listed as a plain parameter next to the header credentials required below; the handler turns
  // to it when the headers hold none.
  oa::add_query_param(op, "token", "The credential, for clients that cannot set a header", oa::string_schema());
  oa::require_bearer_or_api_key(op);
  oa::add_response(op, "101", "Switching Protocols: the event stream");
  oa::add_response(op, "400", "Not a WebSocket upgrade, or a query that does not read");
  oa::add_response(op, "403", "An Origin the CORS settings do not admit");
  oa::add_response(op, "503", "Too many notification streams, of all clients or of this account");
  return op;
}

}  // namespace radu::http::modules::notifications
