#pragma once
// The version-aware facade through which the REST API sends commands: one method per
// remote command. Each method runs the same frame (`run`):
//   1. version lookup: the session's OcppVersion; no session gives `NotConnected`
//      "Charge point '<id>' is not connected or version unknown" (nothing logged or
//      counted);
//   2. the start instant of the metrics, then INFO "Dispatching …" (field `version`)
//      where the method has one (command_methods.hpp);
//   3. the refusal of a version the method does not offer;
//   4. the body: chooses the version's command module (1.6 takes the 1.6 module, every
//      other version the 2.0.1 module), which sends through `call_station`
//      (command_frame.hpp) and reduces the reply to the method's result;
//   5. `record_command_metrics` with the method's label (always, or on success only).
//
//   boost::asio::awaitable<CommandResult<std::string>> CommandDispatcher::clear_cache(
//       std::string cp) {
//     auto body = [&](OcppVersion v) -> boost::asio::awaitable<CommandResult<std::string>> {
//       if (v == OcppVersion::V16) co_return co_await v16::clear_cache(*sender_, cp);
//       co_return co_await v201::clear_cache(*sender_, cp);
//     };
//     co_return co_await run<std::string>(cp, methods::clear_cache, std::move(body));
//   }
//
// A method whose frame differs in the middle (a step between the "Dispatching" line and
// the module that records no metrics on failure) uses `begin` and `finish` itself.
//
// Thread safety: shared and reentrant; it holds its two pointers, the clock and the atomic
// counter of `next_request_id`, and a method keeps nothing else between calls. Each registry read holds one shard lock for that read; nothing
// is held while a method waits for the station. Ownership: created once per server run
// behind a shared pointer (after the `CommandSender`), reachable from the REST state.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_methods.hpp"
#include "application/charging/commands/command_records.hpp"
#include "application/charging/commands/command_sender.hpp"
#include "application/charging/commands/sent_profile.hpp"
#include "application/charging/session/registry.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "shared/json/value.hpp"
#include "shared/time/clock.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::charging::commands {

using domain::OcppVersion;

inline constexpr std::string_view kDispatcherLogTarget = "kovalta_radu::application::charging::commands::dispatcher";

inline constexpr std::string_view kInvalidV16ProfilePrefix = "Invalid v1.6 ChargingProfile JSON: ";
inline constexpr std::string_view kInvalidV201ProfilePrefix = "Invalid v2.0.1 ChargingProfile JSON: ";
inline constexpr std::string_view kStackLevelTooLargeText = "stackLevel must be at most 2147483647";

// "Charge point '" + id + "' is not connected or version unknown".
std::string version_unknown_text(std::string_view charge_point_id);

// The rule for "accepted": the status text contains "Accepted" (case-sensitive).
[[nodiscard]] bool is_accepted(std::string_view status) noexcept;

class CommandDispatcher {
  struct Private {};

 public:
  // `clock` gives the wall-clock time where a request needs it (the 2.0.1 log request
  // id); it must outlive the dispatcher.
  [[nodiscard]] static std::shared_ptr<CommandDispatcher> create(std::shared_ptr<CommandSender> sender,
                                                                 std::shared_ptr<session::SessionRegistry> registry,
                                                                 const time::Clock& clock = time::system_clock());
  CommandDispatcher(Private, std::shared_ptr<CommandSender> sender, std::shared_ptr<session::SessionRegistry> registry,
                    const time::Clock& clock);

  [[nodiscard]] CommandSender& sender() const noexcept { return *sender_; }
  [[nodiscard]] const std::shared_ptr<session::SessionRegistry>& registry() const noexcept { return registry_; }

  // --- the frame ---------------------------------------------------------------------------

  struct Started {
    OcppVersion version;
    std::chrono::steady_clock::time_point start;
  };
  // The frame's version lookup, then the metrics' start instant and the "Dispatching …" line.
  [[nodiscard]] CommandResult<Started> begin(std::string_view charge_point_id, const CommandMethod& method) const;
  // The refusal of `version`, if the method refuses it.
  [[nodiscard]] static std::optional<CommandError> refusal(const CommandMethod& method, OcppVersion version);
  // The frame's end: `record_command_metrics` with the method's label.
  static void finish(const CommandMethod& method, const Started& started);

  // The whole frame around `body`, a callable (OcppVersion) -> awaitable<CommandResult<T>>
  // that is called only for an offered version. Metrics follow `method.metrics`.
  template <class T, class Body>
  boost::asio::awaitable<CommandResult<T>> run(std::string_view charge_point_id, const CommandMethod& method,
                                               Body body) {
    auto started = begin(charge_point_id, method);
    if (!started) co_return std::unexpected(std::move(started.error()));
    if (auto refused = refusal(method, started->version)) {
      if (method.metrics == MetricsRule::Always) finish(method, *started);
      co_return std::unexpected(std::move(*refused));
    }
    CommandResult<T> result = co_await body(started->version);
    if (method.metrics == MetricsRule::Always || result) finish(method, *started);
    co_return result;
  }

  // --- flows: remote stop, cache, local list, trigger, diagnostics, profiles, variables,
  // configuration ----------------------------------------------------------------------------

  // The status text ("Accepted" or "Rejected").
  boost::asio::awaitable<CommandResult<std::string>> clear_cache(std::string charge_point_id);
  // The station's local list version, as it came.
  boost::asio::awaitable<CommandResult<std::int32_t>> get_local_list_version(std::string charge_point_id);
  // RemoteStopTransaction (1.6, the integer id) or RequestStopTransaction (2.0.1: the
  // station's own transaction id when one is stored, else the id in decimal); the status.
  boost::asio::awaitable<CommandResult<std::string>> remote_stop(
      std::string charge_point_id, std::int32_t transaction_id,
      std::optional<std::string> station_transaction_id = std::nullopt);
  // TriggerMessage; the connector (1.6) or EVSE (2.0.1, the same 32 bits read as
  // signed). The status name.
  boost::asio::awaitable<CommandResult<std::string>> trigger_message(std::string charge_point_id,
                                                                     ocpp_v16::MessageTrigger trigger,
                                                                     std::optional<std::uint32_t> connector_id);
  // GetDiagnostics (1.6) or GetLog (2.0.1); counted only when it succeeds.
  boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_diagnostics(std::string charge_point_id,
                                                                           DiagnosticsRequest request);
  // SetChargingProfile: `profile` is read as the version's profile record first; a profile
  // that does not read is `InvalidRequest` "Invalid v1.6 ChargingProfile JSON: " (or
  // "Invalid v2.0.1 …") + the reader's text, with nothing sent and nothing counted (so is
  // a 1.6 stack level above 2147483647, which the stored copy could not hold). The
  // status name and the profile record that was sent (for the stored copy).
  boost::asio::awaitable<CommandResult<ProfileSetResult>> set_charging_profile(std::string charge_point_id,
                                                                               std::int32_t evse_id,
                                                                               json::Value profile);
  // GetVariables / SetVariables (2.0.1 only).
  boost::asio::awaitable<CommandResult<std::vector<VariableReading>>> get_variables(
      std::string charge_point_id, std::vector<VariableSelector> selectors);
  boost::asio::awaitable<CommandResult<std::vector<VariableSetting>>> set_variables(
      std::string charge_point_id, std::vector<VariableAssignment> assignments);
  // ChangeConfiguration / GetConfiguration (1.6 only). `keys` absent asks for every key.
  boost::asio::awaitable<CommandResult<std::string>> change_configuration(std::string charge_point_id, std::string key,
                                                                          std::string value);
  boost::asio::awaitable<CommandResult<ConfigurationReport>> get_configuration(
      std::string charge_point_id, std::optional<std::vector<std::string>> keys);

  // --- flows of the station control, profile and monitoring commands ---------------------

  // Reset (dispatcher_control.cpp): 1.6 Hard or Soft; 2.0.1 Immediate or OnIdle for the
  // whole station. The status name.
  boost::asio::awaitable<CommandResult<std::string>> reset(std::string charge_point_id, bool hard);
  // UnlockConnector: 1.6 the connector; 2.0.1 the EVSE of that number and its connector 1
  // (`connector_id` at most 2147483647). The status name.
  boost::asio::awaitable<CommandResult<std::string>> unlock_connector(std::string charge_point_id,
                                                                      std::uint32_t connector_id);

  // Charging profiles on the station and the composite schedule (dispatcher_profiles.cpp).
  // GetCompositeSchedule of one connector (1.6) or EVSE (2.0.1), as given.
  boost::asio::awaitable<CommandResult<CompositeSchedule>> get_composite_schedule(std::string charge_point_id,
                                                                                  std::int32_t connector_id,
                                                                                  std::int32_t duration,
                                                                                  std::optional<RateUnit> unit);
  // GetChargingProfiles (2.0.1 only); the status name ("Accepted" or "NoProfiles").
  boost::asio::awaitable<CommandResult<std::string>> get_charging_profiles(std::string charge_point_id,
                                                                           ProfileReportCriteria criteria);
  // ClearChargingProfile; the status name and the purpose sent. A 1.6 clear of a purpose
  // 1.6 lacks is refused (`UnsupportedVersion`, counted, nothing sent).
  boost::asio::awaitable<CommandResult<ClearProfileResult>> clear_charging_profile(std::string charge_point_id,
                                                                                   ClearProfileCriteria criteria);
  // --- local list, firmware, base report and monitoring (dispatcher_reports.cpp) -----------

  // SendLocalList: `update_type` as the caller gave it ("differential" in any letter case
  // gives Differential, else Full); entries as local_list.hpp converts them. The status.
  boost::asio::awaitable<CommandResult<std::string>> send_local_list(
      std::string charge_point_id, std::int32_t list_version, std::string update_type,
      std::optional<std::vector<LocalListEntry>> entries);
  // UpdateFirmware: 2.0.1 carries the next request id (`next_request_id`); a 1.6 reply is
  // not read and gives "Accepted". The status.
  boost::asio::awaitable<CommandResult<std::string>> update_firmware(std::string charge_point_id, std::string location,
                                                                     time::UtcDateTime retrieve_date,
                                                                     std::optional<std::int32_t> retries,
                                                                     std::optional<std::int32_t> retry_interval);
  // GetBaseReport (2.0.1 only; 1.6 is `InvalidRequest`, counted) under `request_id`. The
  // status.
  boost::asio::awaitable<CommandResult<std::string>> get_base_report(std::string charge_point_id,
                                                                     std::int32_t request_id, std::string report_base);
  // SetVariableMonitoring, SetMonitoringBase, ClearVariableMonitoring (2.0.1 only).
  boost::asio::awaitable<CommandResult<std::vector<MonitoringResult>>> set_variable_monitoring(
      std::string charge_point_id, std::vector<MonitorDescriptor> monitors);
  boost::asio::awaitable<CommandResult<std::string>> set_monitoring_base(std::string charge_point_id,
                                                                         std::string monitoring_base);
  boost::asio::awaitable<CommandResult<std::vector<ClearMonitoringResult>>> clear_variable_monitoring(
      std::string charge_point_id, std::vector<std::int32_t> ids);

  // The request id of the next base report, firmware update or log request of this run: the wall
  // clock's whole seconds since 1970 (0 before it), or one more than the last id handed
  // out when that is larger, so that no two requests of a run share an id; the low 32
  // bits read as signed. Any thread.
  [[nodiscard]] std::int32_t next_request_id();
  // Remote start, availability, data transfer and transaction status (dispatcher_start.cpp).
  // RemoteStartTransaction (1.6, `connectorId` when given) or RequestStartTransaction
  // (2.0.1: `evseId` when given, remoteStartId 1, a Central id token); `connector_id` at
  // most 2147483647. The status name.
  boost::asio::awaitable<CommandResult<std::string>> remote_start(std::string charge_point_id, std::string id_tag,
                                                                  std::optional<std::uint32_t> connector_id);
  // ChangeAvailability: 1.6 the connector (0: the whole charge point); 2.0.1 the EVSE of
  // that number when it is 1 or more, else the whole station. The status name.
  boost::asio::awaitable<CommandResult<std::string>> change_availability(std::string charge_point_id,
                                                                         std::int32_t connector_id,
                                                                         Availability availability);
  // DataTransfer; the status name and the reply's data (1.6: a text only).
  boost::asio::awaitable<CommandResult<DataTransferResult>> data_transfer(std::string charge_point_id,
                                                                          std::string vendor_id,
                                                                          std::optional<std::string> message_id,
                                                                          std::optional<std::string> data);
  // GetTransactionStatus (2.0.1 only); the reply's flags.
  boost::asio::awaitable<CommandResult<TransactionStatusResult>> get_transaction_status(
      std::string charge_point_id, std::optional<std::string> transaction_id);

  // --- reservations (reservations.cpp) -------------------------------------------------------

  // ReserveNow; the status text of the reply ("Accepted", "Faulted", "Occupied",
  // "Rejected", "Unavailable"). 1.6: `connectorId` as given, `parentIdTag` when given;
  // 2.0.1 (every other version): `evseId` only for a connector above 0, `idToken` of type
  // Central, no group token.
  boost::asio::awaitable<CommandResult<std::string>> reserve_now(std::string charge_point_id, std::int32_t connector_id,
                                                                 time::UtcDateTime expiry, std::string id_tag,
                                                                 std::optional<std::string> parent_id_tag,
                                                                 std::int32_t reservation_id);
  // CancelReservation; the status text of the reply ("Accepted" or "Rejected").
  boost::asio::awaitable<CommandResult<std::string>> cancel_reservation(std::string charge_point_id,
                                                                        std::int32_t reservation_id);

 private:
  std::shared_ptr<CommandSender> sender_;
  std::shared_ptr<session::SessionRegistry> registry_;
  const time::Clock& clock_;
  // The last request id handed out by `next_request_id`, before its cut to 32 bits.
  std::atomic<std::int64_t> last_request_id_{std::numeric_limits<std::int64_t>::min()};
};

}  // namespace radu::application::charging::commands
