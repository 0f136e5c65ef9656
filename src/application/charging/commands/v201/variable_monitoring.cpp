/*
 * Sets and clears variable monitors on a station and selects its monitoring base. The commands
 * share one path: log the request, build the payload, wait for call_station, then turn the reply
 * into records or a status name. Input that cannot be converted ends a command before call_station
 * is reached, while an error from the call itself is passed on unchanged.
 */
#include "application/charging/commands/v201/variable_monitoring.hpp"

#include <utility>

#include "application/charging/commands/local_list.hpp"
#include "application/charging/commands/v201/monitoring_data.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

// The strings are copied, as the entry is const, and the enum values become their names so that
// callers need no 2.0.1 types.
MonitoringResult monitoring_result(const ocpp_v201::SetMonitoringResultType& r) {
  return MonitoringResult{r.component.name, r.variable.name, std::string(json::name_of(r.status)), r.id,
                          std::string(json::name_of(r.type))};
}

ClearMonitoringResult clear_monitoring_result(const ocpp_v201::ClearMonitoringResultType& r) {
  return ClearMonitoringResult{r.id, std::string(json::name_of(r.status))};
}

boost::asio::awaitable<CommandResult<std::vector<MonitoringResult>>> set_variable_monitoring(
    CommandSender& sender, std::string_view charge_point_id, std::span<const MonitorDescriptor> monitors) {
  // Logged before the descriptors are converted, so a command refused below still leaves this
  // line.
  log::info(kV201LogTarget, "v2.0.1 SetVariableMonitoring",
            {{"charge_point_id", charge_point_id}, {"monitors", static_cast<std::uint64_t>(monitors.size())}});
  auto data = to_set_monitoring_data(monitors);
  // One descriptor that fails the conversion refuses the whole list; the good ones are not sent on
  // their own.
  if (!data) co_return std::unexpected(CommandError::send_failed(data.error().text()));
  const auto payload = ocpp_v201::SetVariableMonitoringRequest{std::move(*data)};
  auto reply = co_await call_station<ocpp_v201::SetVariableMonitoringResponse>(sender, charge_point_id,
                                                                               "SetVariableMonitoring", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // Statuses are not inspected: an entry that the station rejected is returned beside the accepted
  // ones, and the command as a whole still succeeds.
  std::vector<MonitoringResult> out;
  out.reserve(reply->set_monitoring_result.size());
  for (const auto& r : reply->set_monitoring_result) out.push_back(monitoring_result(r));
  co_return out;
}

boost::asio::awaitable<CommandResult<std::string>> set_monitoring_base(CommandSender& sender,
                                                                       std::string_view charge_point_id,
                                                                       std::string_view monitoring_base) {
  log::info(kV201LogTarget, "v2.0.1 SetMonitoringBase",
            {{"charge_point_id", charge_point_id}, {"monitoring_base", monitoring_base}});
  // The text is turned into the enum first, so the payload can only hold a value that the type
  // names.
  auto base = json::from_name<ocpp_v201::MonitoringBaseEnumType>(monitoring_base);
  if (!base) {
    // The refusal is built from the member's name, the text received and the list of accepted
    // words. That list is a constant kept by hand in the header, so it has to change together with
    // the enum.
    co_return std::unexpected(
        CommandError::send_failed(unknown_word_text(kMonitoringBaseMember, monitoring_base, kMonitoringBaseWords)));
  }
  const auto payload = ocpp_v201::SetMonitoringBaseRequest{*base};
  auto reply = co_await call_station<ocpp_v201::SetMonitoringBaseResponse>(sender, charge_point_id, "SetMonitoringBase",
                                                                           payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

boost::asio::awaitable<CommandResult<std::vector<ClearMonitoringResult>>> clear_variable_monitoring(
    CommandSender& sender, std::string_view charge_point_id, std::vector<std::int32_t> ids) {
  // Builds the id list as text for the log: ids 4 and 9 give "[4, 9]", and an empty list gives
  // "[]". This has to come before the payload, which moves the ids away.
  std::string shown = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) shown += ", ";
    shown += std::to_string(ids[i]);
  }
  shown += "]";
  log::info(kV201LogTarget, "v2.0.1 ClearVariableMonitoring",
            {{"charge_point_id", charge_point_id}, {"monitor_ids", shown}});
  // An empty id list is not refused here; it is sent like any other.
  const auto payload = ocpp_v201::ClearVariableMonitoringRequest{std::move(ids)};
  auto reply = co_await call_station<ocpp_v201::ClearVariableMonitoringResponse>(sender, charge_point_id,
                                                                                 "ClearVariableMonitoring", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  std::vector<ClearMonitoringResult> out;
  out.reserve(reply->clear_monitoring_result.size());
  for (const auto& r : reply->clear_monitoring_result) out.push_back(clear_monitoring_result(r));
  co_return out;
}

}  // namespace radu::application::charging::commands::v201
