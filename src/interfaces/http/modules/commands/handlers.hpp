#pragma once
// The remote command routes under /api/v1/charge-points/{charge_point_id}/: each handler
// takes its inputs (path, query, body), checks that the charge point has a session
// (404 "Charge point '<id>' is not connected" otherwise; nothing logged or counted),
// makes the flow's own input checks (400), calls its `CommandDispatcher` method and
// answers: the flow's record with 200 for every station answer that is not a CALLERROR,
// 500 with the `CommandError` display text for every command failure but a request the
// dispatcher refused before sending (a charging profile that does not read as the
// station's version's record, a base report asked of a 1.6 station): 400 with its text.
//
// Follow-up work after an accepted command (closing and billing a remote-stopped
// transaction, storing a charging profile) is done before the answer goes out; its
// failures are logged and never change the answer.
//
// Every route admits the operator role and above, but the reads of stored charging
// profiles and device reports (viewer and above) and firmware update (admin only).
//
// Thread safety: handlers share one `CommandsState` (shared pointers only, never
// changed after the router is built); any number of requests run at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/transactions/remote_stop_close.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/async/timer.hpp"

namespace radu::application::charging::commands {
class CommandDispatcher;
}  // namespace radu::application::charging::commands
namespace radu::application::charging::services {
class DeviceReportStore;
}  // namespace radu::application::charging::services

namespace radu::http::modules::commands {

inline constexpr std::string_view kHandlersLogTarget = "kovalta_radu::interfaces::http::modules::commands::handlers";

// Messages of the answers.
inline constexpr std::string_view kCacheClearedText = "Authorization cache cleared";
inline constexpr std::string_view kCacheClearRejectedText = "Authorization cache clear rejected by charge point";
inline constexpr std::string_view kRemoteStopAcceptedText = "Remote stop accepted";
inline constexpr std::string_view kRemoteStopRejectedText = "Remote stop rejected by charge point";
// The message of an accepted remote stop whose transaction its station had already
// stopped: "Transaction <id> already stopped".
using application::transactions::remote_stop_already_stopped_text;
inline constexpr std::string_view kTriggerAcceptedText = "Trigger message accepted";
inline constexpr std::string_view kTriggerNotImplementedText = "Not implemented by charge point";
inline constexpr std::string_view kTriggerRejectedText = "Trigger message rejected";
inline constexpr std::string_view kProfileSetText = "Charging profile set";
inline constexpr std::string_view kProfileRejectedText = "Charging profile rejected by station";
inline constexpr std::string_view kUnknownTriggerPrefix = "Unknown message trigger: ";
inline constexpr std::string_view kInvalidStartTimePrefix = "Invalid start_time: ";
inline constexpr std::string_view kInvalidStopTimePrefix = "Invalid stop_time: ";
inline constexpr std::string_view kResetAcceptedText = "Reset accepted";
inline constexpr std::string_view kResetRejectedText = "Reset rejected by charge point";
inline constexpr std::string_view kResetScheduledText = "Reset scheduled by charge point";
inline constexpr std::string_view kUnlockedText = "Connector unlocked";
inline constexpr std::string_view kUnlockFailedText = "Unlock failed";
inline constexpr std::string_view kRemoteStartAcceptedText = "Remote start accepted";
inline constexpr std::string_view kRemoteStartRejectedText = "Remote start rejected by charge point";
inline constexpr std::string_view kLimitValueRefusedText = "limit_value must be a finite number above 0";
inline constexpr std::string_view kLimitValueMissingText = "limit_value is required with limit_type";
inline constexpr std::string_view kLimitTypeMissingText = "limit_type is required with limit_value";
// A list the station needs at least one item in: "<member> must not be empty".
inline constexpr std::string_view kEmptyListSuffix = " must not be empty";
inline constexpr std::string_view kAvailabilityChangedText = "Availability changed";
inline constexpr std::string_view kAvailabilityScheduledText = "Availability change scheduled";
inline constexpr std::string_view kAvailabilityRejectedText = "Availability change rejected";
inline constexpr std::string_view kProfileSaveFailedPrefix = "Failed to save charging profile to DB: ";
// 500 when the station accepted the profile but its stored copy could not be written.
inline constexpr std::string_view kProfileSetNotStoredPrefix =
    "Charging profile set on the charge point, but the stored profile was not saved: ";
// Local list, firmware, base report, device report and monitoring.
inline constexpr std::string_view kUpdateTypeText = "update_type must be 'Full' or 'Differential'";
inline constexpr std::string_view kLocalListUpdatedText = "Local authorization list updated";
inline constexpr std::string_view kLocalListFailedText = "Local list update failed or not supported";
inline constexpr std::string_view kInvalidRetrieveDatePrefix = "Invalid retrieve_date: ";
inline constexpr std::string_view kNoDeviceReportPrefix = "No device report found for charge point '";
using application::transactions::kRemoteStopReason;

struct CommandsState {
  std::shared_ptr<application::charging::session::SessionRegistry> registry;
  std::shared_ptr<application::charging::commands::CommandDispatcher> dispatcher;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::events::EventBus> events;
  std::shared_ptr<application::charging::services::ChargePointService> service;
  // Waits of the billing retry.
  async::TimerSource* timers = &async::steady_timers();
  // The device reports that base report requests open and NotifyReport fills.
  std::shared_ptr<application::charging::services::DeviceReportStore> device_reports;
};

// "Charge point '<id>' is not connected".
std::string not_connected_text(std::string_view charge_point_id);

// The key list of GET configuration: `keys` split at every comma, each piece trimmed of
// Unicode white space, empty pieces kept; absent stays absent.
std::optional<std::vector<std::string>> split_configuration_keys(const std::optional<std::string>& keys);

boost::asio::awaitable<Response> clear_auth_cache(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_local_list_ver(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> remote_stop(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> trigger_msg(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_diagnostics(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> set_charging_profile(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_variables(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> set_variables(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_config(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> change_config(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> reset_charge_point(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> unlock(const CommandsState& state, RestRequest& request);
// Charging profiles on the station, their stored copies and the composite schedule
// (profiles.cpp). The list of the stored copies admits the viewer role.
boost::asio::awaitable<Response> get_composite_schedule(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> request_charging_profiles(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> clear_charging_profile(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> list_charging_profiles(const CommandsState& state, RestRequest& request);
// Local list, firmware, base report, device report and monitoring (reports.cpp).
boost::asio::awaitable<Response> send_local_list(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> update_firmware(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> request_base_report(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_device_report(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> set_variable_monitoring(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> set_monitoring_base(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> clear_variable_monitoring(const CommandsState& state, RestRequest& request);
// start.cpp
boost::asio::awaitable<Response> remote_start(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> change_avail(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> data_transfer_handler(const CommandsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_transaction_status(const CommandsState& state, RestRequest& request);

// Registers the routes under /api/v1/charge-points behind the authentication layer.
void add_routes(RouteTable& table, const ModuleContext& context);
// The same over an explicit state (tests).
void add_routes(RouteTable& table, const GroupLayer& auth, std::shared_ptr<const CommandsState> state);

}  // namespace radu::http::modules::commands
