#pragma once
// The steps every command handler shares: the charge point of the path, the session
// pre-check and the connector number check.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "application/charging/commands/command_error.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"

namespace radu::http::modules::commands {

// The largest connector or EVSE number a flow sends: a larger one would be read as a
// negative number (or 0, the whole station) by the station.
inline constexpr std::uint32_t kMaxConnectorNumber = 2147483647;

// The path's `charge_point_id`, or the path refusal.
std::expected<std::string, Response> path_charge_point(const RestRequest& request);
// 404 with "Charge point '<id>' is not connected".
Response not_connected(const std::string& charge_point_id);
// The path's charge point when it has a session (routes without a body or query).
std::expected<std::string, Response> connected_charge_point(const CommandsState& state, const RestRequest& request);
// 400 for a connector number above kMaxConnectorNumber, else nullopt.
std::optional<Response> check_connector_number(std::optional<std::uint32_t> connector_id,
                                               std::string_view member = "connector_id");

// The inputs of a route with a body, in the router's order: the path's charge point, the
// body, then the session pre-check; or the answer of the first that fails.
template <class Body>
struct CommandInputs {
  std::string id;
  Body body;
};
template <class Body>
std::expected<CommandInputs<Body>, Response> command_inputs(const CommandsState& state, RestRequest& request) {
  auto id = path_charge_point(request);
  if (!id) return std::unexpected(std::move(id).error());
  auto body = read_json_body<Body>(request);
  if (!body) return std::unexpected(std::move(body).error());
  // The text is read: a command that waits for its turn holds only the record.
  std::string().swap(request.body());
  if (!state.registry->is_connected(*id)) return std::unexpected(not_connected(*id));
  return CommandInputs<Body>{std::move(*id), std::move(*body)};
}

// The kind a command's failure is answered by (api_error_status, the one map):
// Validation (400) for a request the flow refused before sending (`InvalidRequest`) or a
// command of the station's other OCPP version (`UnsupportedVersion`); Busy (503 with
// Retry-After) for a command with no room to wait (`Busy`) or one whose turn did not come
// within its wait bound (`NotTaken`, never sent); CommandFailed (500) for the rest.
ApiErrorKind command_error_kind(application::charging::commands::CommandError::Kind kind);
// The answer of a failed command: the error's display text at its kind's status, with the
// log's note (a station's CALLERROR or silence, a refused caller).
Response command_failure(const application::charging::commands::CommandError& error);

// 400 "<member> must not be empty", for a list that the station's schema needs at least
// one item in (sent empty, it would be refused by the station).
Response empty_list(std::string_view member);

// ASCII letters lower-cased (option words whose letters no other character lower-cases to).
std::string lower_ascii(std::string_view text);
// 400 "Unknown <member> '<value>': expected one of <allowed>".
Response unknown_word(std::string_view member, std::string_view value, std::string_view allowed);

}  // namespace radu::http::modules::commands
