// The dispatcher methods of remote stop, cache, local list version, trigger message,
// diagnostics, charging profiles, device-model variables and configuration keys.
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/clear_cache.hpp"
#include "application/charging/commands/v16/get_local_list_version.hpp"
#include "application/charging/commands/v201/clear_cache.hpp"
#include "application/charging/commands/v16/change_configuration.hpp"
#include "application/charging/commands/v16/get_configuration.hpp"
#include "application/charging/commands/v16/get_diagnostics.hpp"
#include "application/charging/commands/v16/remote_stop.hpp"
#include "application/charging/commands/v16/set_charging_profile.hpp"
#include "application/charging/commands/v16/trigger_message.hpp"
#include "application/charging/commands/v201/get_local_list_version.hpp"
#include "application/charging/commands/v201/get_log.hpp"
#include "application/charging/commands/v201/get_variables.hpp"
#include "application/charging/commands/v201/remote_stop.hpp"
#include "application/charging/commands/v201/set_charging_profile.hpp"
#include "application/charging/commands/v201/set_variables.hpp"
#include "application/charging/commands/v201/trigger_message.hpp"
#include "ocpp_types/v16/charging_profile.hpp"
#include "ocpp_types/v201/charging.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

// The version is chosen inside the body because it is known only once run passes it in. The test
// is for V16 alone, so a session of another version takes the 2.0.1 call.
awaitable<CommandResult<std::string>> CommandDispatcher::clear_cache(std::string charge_point_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) co_return co_await v16::clear_cache(*sender_, charge_point_id);
    co_return co_await v201::clear_cache(*sender_, charge_point_id);
  };
  co_return co_await run<std::string>(charge_point_id, methods::clear_cache, std::move(body));
}

// The result is the version number itself rather than a status text, so both run and the body are
// typed on std::int32_t; the two types have to change together.
awaitable<CommandResult<std::int32_t>> CommandDispatcher::get_local_list_version(std::string charge_point_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::int32_t>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::get_local_list_version(*sender_, charge_point_id);
    }
    co_return co_await v201::get_local_list_version(*sender_, charge_point_id);
  };
  co_return co_await run<std::int32_t>(charge_point_id, methods::get_local_list_version, std::move(body));
}

// A transaction can carry two identifiers: the number that 1.6 uses, and the station's own text id
// for 2.0.1. The 1.6 branch ignores station_transaction_id even when it is present.
awaitable<CommandResult<std::string>> CommandDispatcher::remote_stop(
    std::string charge_point_id, std::int32_t transaction_id, std::optional<std::string> station_transaction_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::remote_stop(*sender_, charge_point_id, transaction_id);
    }
    // The station's id wins when given; otherwise the number is written as decimal text, so
    // transaction_id 42 with no station id is sent as "42". Only absence triggers the fallback: an
    // empty string that is present is sent as it is. The move empties the captured parameter, so
    // this body is good for one call.
    std::string id = station_transaction_id ? std::move(*station_transaction_id) : std::to_string(transaction_id);
    co_return co_await v201::remote_stop(*sender_, charge_point_id, std::move(id));
  };
  co_return co_await run<std::string>(charge_point_id, methods::remote_stop, std::move(body));
}

// The trigger is expressed with the 1.6 enumeration for both versions. The 2.0.1 call receives
// that same value, so this method does no translation of its own.
awaitable<CommandResult<std::string>> CommandDispatcher::trigger_message(std::string charge_point_id,
                                                                         ocpp_v16::MessageTrigger trigger,
                                                                         std::optional<std::uint32_t> connector_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::trigger_message(*sender_, charge_point_id, trigger, connector_id);
    }
    // The connector number is used as the EVSE id for 2.0.1. An absent connector stays absent
    // instead of turning into 0, which keeps "no connector named" distinct from a request about
    // number 0.
    std::optional<std::int32_t> evse_id;
    if (connector_id) evse_id = static_cast<std::int32_t>(*connector_id);
    co_return co_await v201::trigger_message(*sender_, charge_point_id, trigger, evse_id);
  };
  co_return co_await run<std::string>(charge_point_id, methods::trigger_message, std::move(body));
}

// One request record serves both versions, and both calls give back a DiagnosticsResult, so the
// caller need not know which message was sent.
awaitable<CommandResult<DiagnosticsResult>> CommandDispatcher::get_diagnostics(std::string charge_point_id,
                                                                               DiagnosticsRequest request) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<DiagnosticsResult>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::get_diagnostics(*sender_, charge_point_id, request);
    }
    // The id is drawn only on this path, so a 1.6 request does not advance the counter. It comes
    // from the same counter as the firmware updates, which keeps the ids of the two flows apart.
    const std::int32_t request_id = next_request_id();
    co_return co_await v201::get_log(*sender_, charge_point_id, request, request_id);
  };
  co_return co_await run<DiagnosticsResult>(charge_point_id, methods::get_diagnostics, std::move(body));
}

// This method calls begin and finish itself instead of going through run. Each version reads the
// profile into a different record type, and that record is needed again after the send to build
// the stored copy.
awaitable<CommandResult<ProfileSetResult>> CommandDispatcher::set_charging_profile(std::string charge_point_id,
                                                                                   std::int32_t evse_id,
                                                                                   json::Value profile) {
  const CommandMethod& method = methods::set_charging_profile;
  // begin comes before the profile is read, since the session's version decides which record to
  // read it into. If it fails, its error is returned unchanged and a malformed profile is not
  // reported.
  auto started = begin(charge_point_id, method);
  if (!started) co_return std::unexpected(std::move(started.error()));
  // The caller's profile must read as the version's record; it is sent as read back, and
  // the stored copy is made from that same record.
  if (started->version == OcppVersion::V16) {
    // The JSON value is moved from, so it cannot be read a second time; only one of the two
    // version branches does so. A reading failure is returned as an invalid request, with the
    // prefix naming the version's format, before anything is sent.
    auto read = json::from_json<ocpp_v16::ChargingProfile>(std::move(profile));
    if (!read) {
      co_return std::unexpected(
          CommandError::invalid_request(std::string(kInvalidV16ProfilePrefix) + read.error().message()));
    }
    // The 1.6 record holds the stack level unsigned, so a value can read correctly and still not
    // fit a signed 32-bit number. 2147483647 passes and 2147483648 is refused, before the send.
    if (read->stack_level > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      co_return std::unexpected(
          CommandError::invalid_request(std::string(kInvalidV16ProfilePrefix) + std::string(kStackLevelTooLargeText)));
    }
    // The record is passed without a move because sent_profile reads it again after the await.
    auto status = co_await v16::set_charging_profile(*sender_, charge_point_id, evse_id, *read);
    // finish stands ahead of the status check so that it runs for a failed send as well as for a
    // successful one. It takes the same method and the same started value that begin worked with.
    finish(method, *started);
    if (!status) co_return std::unexpected(std::move(status.error()));
    co_return ProfileSetResult{std::move(*status), sent_profile(*read)};
  }
  auto read = json::from_json<ocpp_v201::ChargingProfileType>(std::move(profile));
  if (!read) {
    co_return std::unexpected(
        CommandError::invalid_request(std::string(kInvalidV201ProfilePrefix) + read.error().message()));
  }
  // The steps match the 1.6 branch from here on, without a stack level check: send, finish, then
  // either the error or the status with the stored copy. The copy is made only when the call
  // returned a status.
  auto status = co_await v201::set_charging_profile(*sender_, charge_point_id, evse_id, *read);
  finish(method, *started);
  if (!status) co_return std::unexpected(std::move(status.error()));
  co_return ProfileSetResult{std::move(*status), sent_profile(*read)};
}

// The body ignores the version and uses the 2.0.1 call, so it relies on being entered only for a
// session that knows this message. The selectors stay in this frame, where the call can refer to
// them until it completes.
awaitable<CommandResult<std::vector<VariableReading>>> CommandDispatcher::get_variables(
    std::string charge_point_id, std::vector<VariableSelector> selectors) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::vector<VariableReading>>> {
    co_return co_await v201::get_variables(*sender_, charge_point_id, selectors);
  };
  co_return co_await run<std::vector<VariableReading>>(charge_point_id, methods::get_variables, std::move(body));
}

// As with reading variables, there is no 1.6 branch. The outcome is a vector of settings, so a
// successful command does not by itself mean that each assignment was accepted; the caller has to
// look at the entries.
awaitable<CommandResult<std::vector<VariableSetting>>> CommandDispatcher::set_variables(
    std::string charge_point_id, std::vector<VariableAssignment> assignments) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::vector<VariableSetting>>> {
    co_return co_await v201::set_variables(*sender_, charge_point_id, assignments);
  };
  co_return co_await run<std::vector<VariableSetting>>(charge_point_id, methods::set_variables, std::move(body));
}

// This is the 1.6 counterpart of set_variables, with one key and value per call. The body moves
// both strings out of the captured parameters, so a second call of it would send emptied ones.
awaitable<CommandResult<std::string>> CommandDispatcher::change_configuration(std::string charge_point_id,
                                                                              std::string key, std::string value) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::string>> {
    co_return co_await v16::change_configuration(*sender_, charge_point_id, std::move(key), std::move(value));
  };
  co_return co_await run<std::string>(charge_point_id, methods::change_configuration, std::move(body));
}

// The optional separates no key list from an empty one, and both are handed on as given. The list
// is moved, so the body can be run only once.
awaitable<CommandResult<ConfigurationReport>> CommandDispatcher::get_configuration(
    std::string charge_point_id, std::optional<std::vector<std::string>> keys) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<ConfigurationReport>> {
    co_return co_await v16::get_configuration(*sender_, charge_point_id, std::move(keys));
  };
  co_return co_await run<ConfigurationReport>(charge_point_id, methods::get_configuration, std::move(body));
}

}  // namespace radu::application::charging::commands
