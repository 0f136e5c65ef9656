#pragma once
// The v2.0.1 monitoring commands: SetVariableMonitoring (descriptors as
// SetMonitoringDataType, monitoring_data.hpp), SetMonitoringBase and
// ClearVariableMonitoring. Each gives the reply reduced to plain records, entries in the
// reply's order, whatever their number and statuses.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v201/replies.hpp"

namespace radu::application::charging::commands::v201 {

inline constexpr std::string_view kMonitoringBaseMember = "monitoring base";
inline constexpr std::string_view kMonitoringBaseWords = "All, FactoryDefault, HardWiredOnly";

// One reply entry: component and variable names, the value names of status and type, the
// monitor id when the station gave one (severity, instances, EVSE and status info dropped).
[[nodiscard]] MonitoringResult monitoring_result(const ocpp_v201::SetMonitoringResultType& result);
// One reply entry: id and the status's value name (status info dropped).
[[nodiscard]] ClearMonitoringResult clear_monitoring_result(const ocpp_v201::ClearMonitoringResultType& result);

// A descriptor the version cannot send (checked by the caller beforehand) is
// `SendFailed` with its refusal text, nothing sent.
boost::asio::awaitable<CommandResult<std::vector<MonitoringResult>>> set_variable_monitoring(
    CommandSender& sender, std::string_view charge_point_id, std::span<const MonitorDescriptor> monitors);
// `monitoring_base` is one of the three value names exactly; any other text is
// `SendFailed` with the refusal text, nothing sent.
boost::asio::awaitable<CommandResult<std::string>> set_monitoring_base(CommandSender& sender,
                                                                       std::string_view charge_point_id,
                                                                       std::string_view monitoring_base);
boost::asio::awaitable<CommandResult<std::vector<ClearMonitoringResult>>> clear_variable_monitoring(
    CommandSender& sender, std::string_view charge_point_id, std::vector<std::int32_t> ids);

}  // namespace radu::application::charging::commands::v201
