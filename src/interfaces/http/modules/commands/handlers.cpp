/*
 * Runs remote commands for charge points over HTTP. A handler reads its inputs through the shared
 * steps of flow.hpp, checks what it can before sending, awaits the dispatcher, and turns the
 * result into a response. A failed command goes through command_failure, while a station that
 * answers with a refusal still gets a success response whose status and message carry the verdict.
 * Setting a charging profile also saves a copy once the station has accepted it. add_routes binds
 * the handlers to paths and roles, and they share one constant CommandsState.
 */
#include "interfaces/http/modules/commands/handlers.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/flow.hpp"
#include "shared/encoding/trim.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"
#include "shared/time/parse.hpp"

namespace radu::http::modules::commands {

namespace asio = boost::asio;
namespace cmd = application::charging::commands;
using cmd::is_accepted;

// Kept outside the unnamed namespace because not_connected in flow.cpp builds its answer from it.
// An id of CP1 gives "Charge point 'CP1' is not connected".
std::string not_connected_text(std::string_view charge_point_id) {
  return "Charge point '" + std::string(charge_point_id) + "' is not connected";
}

namespace {

// The six names a trigger may be asked by, lower-case.
struct TriggerName {
  // Must be written in lower case: trigger_by_name folds only the caller's text, so a capital here
  // would never match.
  std::string_view lower;
  ocpp_v16::MessageTrigger trigger;
};
// This table decides what is allowed: a trigger without an entry is answered as unknown, even if
// the enum has it.
constexpr TriggerName kTriggers[] = {
    {"bootnotification", ocpp_v16::MessageTrigger::BootNotification},
    {"diagnosticsstatusnotification", ocpp_v16::MessageTrigger::DiagnosticsStatusNotification},
    {"firmwarestatusnotification", ocpp_v16::MessageTrigger::FirmwareStatusNotification},
    {"heartbeat", ocpp_v16::MessageTrigger::Heartbeat},
    {"metervalues", ocpp_v16::MessageTrigger::MeterValues},
    {"statusnotification", ocpp_v16::MessageTrigger::StatusNotification},
};

// Matches without regard to ASCII case, so "HeartBeat" finds Heartbeat. Nothing is trimmed, so "
// heartbeat" with a leading space does not.
std::optional<ocpp_v16::MessageTrigger> trigger_by_name(std::string_view name) {
  // The six names are ASCII: no other character lower-cases to one of their letters.
  const std::string lower = lower_ascii(name);
  for (const auto& t : kTriggers) {
    if (t.lower == lower) return t.trigger;
  }
  return std::nullopt;
}

// An optional RFC 3339 text of the diagnostics body; the 400 answer when it does not read.
std::expected<std::optional<time::UtcDateTime>, Response> read_time(const std::optional<std::string>& text,
                                                                    std::string_view prefix) {
  // An absent text is a success holding an empty optional, which keeps "not given" apart from
  // "unreadable". An empty text counts as given and goes on to the parser.
  if (!text) return std::optional<time::UtcDateTime>();
  auto parsed = time::parse_rfc3339(*text);
  if (!parsed) {
    // The prefix tells the caller which of the two times was refused, since the parser's message
    // cannot know.
    return std::unexpected(
        api_failure(ApiErrorKind::Validation, std::string(prefix) + std::string(time::message(parsed.error()))));
  }
  return std::optional<time::UtcDateTime>(*parsed);
}

// --- the stored copy of an accepted charging profile --------------------------------------

// The row of a profile the station accepted: made from the record that was sent.
db::ChargingProfileEntity stored_profile(std::string charge_point_id, std::int32_t evse_id, cmd::SentProfile profile,
                                         time::UtcDateTime now) {
  // The id and the profile are taken by value so that their texts can be moved into the row
  // instead of copied.
  db::ChargingProfileEntity e;
  e.charge_point_id = std::move(charge_point_id);
  e.evse_id = evse_id;
  e.profile_id = profile.profile_id;
  e.stack_level = profile.stack_level;
  e.purpose = std::move(profile.purpose);
  e.kind = std::move(profile.kind);
  e.recurrency_kind = std::move(profile.recurrency_kind);
  e.valid_from = profile.valid_from;
  e.valid_to = profile.valid_to;
  e.schedule_json = std::move(profile.schedule_json);
  e.is_active = true;
  // Both stamps come from the same clock reading, so they are equal in the row handed to save.
  e.created_at = now;
  e.updated_at = now;
  return e;
}

}  // namespace

// Gives one item per comma plus one, and keeps empty pieces: "a, b" gives "a" and "b", "a,,b"
// gives "a", "" and "b", and an empty text gives a single empty item. Only an absent text gives
// nullopt, which is how "all keys" is asked for.
std::optional<std::vector<std::string>> split_configuration_keys(const std::optional<std::string>& keys) {
  if (!keys) return std::nullopt;
  std::vector<std::string> out;
  // A view into the caller's string, advanced without copying; the pieces put into out own their
  // text.
  std::string_view rest = *keys;
  while (true) {
    const auto comma = rest.find(',');
    // With no comma left, comma is npos and substr takes the whole rest, so the last piece needs
    // no separate case.
    out.emplace_back(encoding::trim(rest.substr(0, comma), encoding::WhiteSpace::Unicode));
    // Has to come before the next step: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (comma == std::string_view::npos) break;
    // After a trailing comma this leaves an empty rest, and the next round adds it as a last,
    // empty item.
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// --- the handlers ---------------------------------------------------------------------------

asio::awaitable<Response> clear_auth_cache(const CommandsState& state, RestRequest& request) {
  // This route has no body or query to read, so the path and session checks are enough. The error
  // is already a complete response and is passed on as it is.
  auto id = connected_charge_point(state, request);
  if (!id) co_return std::move(id).error();
  auto status = co_await state.dispatcher->clear_cache(*id);
  if (!status) co_return command_failure(status.error());
  // The message follows the station's verdict.
  const std::string_view message = is_accepted(*status) ? kCacheClearedText : kCacheClearRejectedText;
  // status is moved from here, so the verdict had to be read into message first.
  co_return api_success(CommandResponse{std::move(*status), std::string(message)});
}

asio::awaitable<Response> get_local_list_ver(const CommandsState& state, RestRequest& request) {
  auto id = connected_charge_point(state, request);
  if (!id) co_return std::move(id).error();
  auto version = co_await state.dispatcher->get_local_list_version(*id);
  if (!version) co_return command_failure(version.error());
  // The station returns a number and no verdict, so there is no message to choose.
  co_return api_success(LocalListVersionResponse{*version});
}

asio::awaitable<Response> trigger_msg(const CommandsState& state, RestRequest& request) {
  // Reads the path, then the body, then the session, so a malformed body is refused even when the
  // charge point is offline. It also empties request.body(), which must not be read after this.
  auto in = command_inputs<TriggerMessageRequest>(state, request);
  if (!in) co_return std::move(in).error();
  // Refers into in, which lives in the coroutine's frame and so stays valid across co_await.
  const std::string& id = in->id;
  auto& body = in->body;
  const auto trigger = trigger_by_name(body.message);
  if (!trigger) {
    co_return api_failure(ApiErrorKind::Validation, std::string(kUnknownTriggerPrefix) + body.message);
  }
  // An absent number passes and so does 2147483647; 2147483648 is refused here, before anything is
  // sent.
  if (auto refused = check_connector_number(body.connector_id)) co_return std::move(*refused);
  auto status = co_await state.dispatcher->trigger_message(id, *trigger, body.connector_id);
  if (!status) co_return command_failure(status.error());
  // The fallback text: it stands for every status that is neither accepted nor contains
  // "NotImplemented".
  std::string_view message = kTriggerRejectedText;
  if (is_accepted(*status)) {
    message = kTriggerAcceptedText;
  } else if (status->find("NotImplemented") != std::string::npos) {
    message = kTriggerNotImplementedText;
  }
  co_return api_success(CommandResponse{std::move(*status), std::string(message)});
}

asio::awaitable<Response> get_diagnostics(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<GetDiagnosticsRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  // Start is read before stop, so when both are unreadable the caller hears about the start time
  // only.
  auto start = read_time(body.start_time, kInvalidStartTimePrefix);
  if (!start) co_return std::move(start).error();
  auto stop = read_time(body.stop_time, kInvalidStopTimePrefix);
  if (!stop) co_return std::move(stop).error();
  // Dereferencing start and stop removes only the outer expected; the inner optional goes on to
  // the dispatcher, so a time not given stays not given.
  cmd::DiagnosticsRequest args{std::move(body.location), body.retries, body.retry_interval, *start, *stop,
                               std::move(body.log_type)};
  auto result = co_await state.dispatcher->get_diagnostics(id, std::move(args));
  if (!result) co_return command_failure(result.error());
  co_return api_success(*result);
}

asio::awaitable<Response> set_charging_profile(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<SetChargingProfileRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  // Moves the profile out of the body but passes evse_id by value, as it is needed again for the
  // stored copy.
  auto result = co_await state.dispatcher->set_charging_profile(id, body.evse_id, std::move(body.charging_profile));
  if (!result) co_return command_failure(result.error());
  // Kept in a variable because status is moved into the answer below, where the text still depends
  // on the verdict.
  const bool accepted = is_accepted(result->status);
  if (accepted) {
    // Takes only the profile out of result and leaves status for the answer. The clock is read
    // after the station has replied, so the stamps mark the acceptance and not the arrival of the
    // request.
    const auto entity = stored_profile(id, body.evse_id, std::move(result->profile), state.service->clock().now());
    // Awaited before answering, so a success answer for an accepted profile means that the save
    // reported no error.
    auto saved = co_await state.repositories->charging_profiles()->save(entity);
    if (!saved) {
      // The station holds the profile and the stored copies do not: say so, not success.
      log::warn(kHandlersLogTarget, std::string(kProfileSaveFailedPrefix) + saved.error().to_string());
      co_return api_error(kProfileSetNotStoredPrefix, saved.error());
    }
  }
  // A profile the station refused skips the save and arrives here too, with its status and the
  // rejected text.
  co_return api_success(
      CommandResponse{std::move(result->status), std::string(accepted ? kProfileSetText : kProfileRejectedText)});
}

asio::awaitable<Response> get_variables(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<GetVariablesRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  // Checked after the session, so an empty list for an offline charge point is answered as not
  // connected.
  if (body.variables.empty()) co_return empty_list("variables");
  auto results = co_await state.dispatcher->get_variables(id, std::move(body.variables));
  if (!results) co_return command_failure(results.error());
  co_return api_success(GetVariablesResponse{std::move(*results)});
}

asio::awaitable<Response> set_variables(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<SetVariablesRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  // Stops an empty list before the dispatcher is called, as in get_variables.
  if (body.variables.empty()) co_return empty_list("variables");
  auto results = co_await state.dispatcher->set_variables(id, std::move(body.variables));
  if (!results) co_return command_failure(results.error());
  co_return api_success(SetVariablesResponse{std::move(*results)});
}

asio::awaitable<Response> get_config(const CommandsState& state, RestRequest& request) {
  // Spells out the steps of command_inputs because the input is a query and not a body. The order
  // is the same: path, input, session.
  auto id = path_charge_point(request);
  if (!id) co_return std::move(id).error();
  auto query = read_query<ConfigurationKeysQuery>(request);
  if (!query) co_return std::move(query).error();
  if (!state.registry->is_connected(*id)) co_return not_connected(*id);
  // Without a keys parameter nullopt is passed on, not an empty list.
  auto report = co_await state.dispatcher->get_configuration(*id, split_configuration_keys(query->keys));
  if (!report) co_return command_failure(report.error());
  co_return api_success(*report);
}

asio::awaitable<Response> change_config(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<ChangeConfigurationRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  // Copied because the original is moved into the command, while the message below still names the
  // key.
  std::string key = body.key;
  auto status = co_await state.dispatcher->change_configuration(id, std::move(body.key), std::move(body.value));
  if (!status) co_return command_failure(status.error());
  // The text stays the same whatever the station decided; a caller must look at status for the
  // verdict.
  co_return api_success(CommandResponse{std::move(*status), "Configuration '" + key + "' update processed"});
}

// --- routes -----------------------------------------------------------------------------------

void add_routes(RouteTable& table, const GroupLayer& auth, std::shared_ptr<const CommandsState> state) {
  // Adapts a plain handler function to the one-argument callable the table takes. Each callable
  // holds its own shared_ptr, so the state lives as long as a route that uses it.
  auto route = [state](asio::awaitable<Response> (*handler)(const CommandsState&, RestRequest&)) {
    // This lambda is not a coroutine: it hands references to the handler's coroutine and returns
    // at once. The callable and the request must therefore outlive the awaitable.
    return [state, handler](RestRequest& r) { return handler(*state, r); };
  };
  // The placeholder has to be spelled charge_point_id, because path_charge_point looks it up by
  // that name. The last argument of each route is the role it is registered with.
  RouteGroup(table, "/api/v1/charge-points", auth)
      .post("/{charge_point_id}/clear-cache", route(&clear_auth_cache), Role::Operator)
      .get("/{charge_point_id}/local-list-version", route(&get_local_list_ver), Role::Operator)
      .post("/{charge_point_id}/remote-stop", route(&remote_stop), Role::Operator)
      .post("/{charge_point_id}/trigger-message", route(&trigger_msg), Role::Operator)
      .post("/{charge_point_id}/diagnostics", route(&get_diagnostics), Role::Operator)
      .post("/{charge_point_id}/charging-profile/set", route(&set_charging_profile), Role::Operator)
      .post("/{charge_point_id}/variables/get", route(&get_variables), Role::Operator)
      .post("/{charge_point_id}/variables/set", route(&set_variables), Role::Operator)
      .get("/{charge_point_id}/configuration", route(&get_config), Role::Operator)
      .put("/{charge_point_id}/configuration", route(&change_config), Role::Operator)
      .post("/{charge_point_id}/reset", route(&reset_charge_point), Role::Operator)
      .post("/{charge_point_id}/unlock-connector", route(&unlock), Role::Operator);
  // Charging profiles on the station, their stored copies and the composite schedule.
  RouteGroup(table, "/api/v1/charge-points", auth)
      .post("/{charge_point_id}/composite-schedule", route(&get_composite_schedule), Role::Operator)
      .post("/{charge_point_id}/charging-profiles/request", route(&request_charging_profiles), Role::Operator)
      .post("/{charge_point_id}/charging-profile/clear", route(&clear_charging_profile), Role::Operator)
      .get("/{charge_point_id}/charging-profiles", route(&list_charging_profiles), Role::Viewer);
  // Updating firmware is the one route here registered for Admin. The report path appears twice:
  // asking the station for a report takes Operator, reading one takes Viewer.
  RouteGroup(table, "/api/v1/charge-points", auth)
      .post("/{charge_point_id}/local-list", route(&send_local_list), Role::Operator)
      .post("/{charge_point_id}/firmware/update", route(&update_firmware), Role::Admin)
      .post("/{charge_point_id}/report", route(&request_base_report), Role::Operator)
      .get("/{charge_point_id}/report", route(&get_device_report), Role::Viewer)
      .post("/{charge_point_id}/monitoring/set", route(&set_variable_monitoring), Role::Operator)
      .post("/{charge_point_id}/monitoring/base", route(&set_monitoring_base), Role::Operator)
      .post("/{charge_point_id}/monitoring/clear", route(&clear_variable_monitoring), Role::Operator);
  RouteGroup(table, "/api/v1/charge-points", auth)
      .post("/{charge_point_id}/remote-start", route(&remote_start), Role::Operator)
      .post("/{charge_point_id}/change-availability", route(&change_avail), Role::Operator)
      .post("/{charge_point_id}/data-transfer", route(&data_transfer_handler), Role::Operator)
      .post("/{charge_point_id}/transaction-status", route(&get_transaction_status), Role::Operator);
}

// Builds the shared state once from the application's parts and passes it to the overload above.
// The values are given by position, so their order must follow CommandsState. The timers go in as
// a plain pointer, which the state does not own.
void add_routes(RouteTable& table, const ModuleContext& context) {
  const AppState& app = context.app;
  auto state = std::make_shared<const CommandsState>(
      CommandsState{app.session_registry, app.command_dispatcher, app.repositories, app.event_bus,
                    app.charge_point_service, &async::steady_timers(), app.device_reports});
  add_routes(table, context.auth, std::move(state));
}

}  // namespace radu::http::modules::commands
