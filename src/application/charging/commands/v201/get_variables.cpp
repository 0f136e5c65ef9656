/*
 * Reads a batch of station variables in one request and turns the reply into version-neutral
 * readings. The reply's strings are moved out, as it is not used afterwards. `selectors` is a
 * view, so the caller's array must outlive the await.
 */
#include "application/charging/commands/v201/get_variables.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::vector<VariableReading>>> get_variables(
    CommandSender& sender, std::string_view charge_point_id, std::span<const VariableSelector> selectors) {
  log::info(kV201LogTarget, "v2.0.1 GetVariables", {{"charge_point_id", charge_point_id}, {"count", selectors.size()}});
  ocpp_v201::GetVariablesRequest request;
  request.get_variable_data.reserve(selectors.size());
  for (const auto& s : selectors) {
    // Only the two names are set; the other members keep their defaults.
    ocpp_v201::GetVariableDataType data;
    data.component.name = s.component;
    data.variable.name = s.variable;
    request.get_variable_data.push_back(std::move(data));
  }
  auto reply = co_await call_station<ocpp_v201::GetVariablesResponse>(sender, charge_point_id, "GetVariables", request);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  std::vector<VariableReading> readings;
  readings.reserve(reply->get_variable_result.size());
  // The loop follows the results, not the selectors: three selectors answered by two results give
  // two readings, so match them by name rather than by position. A variable the station could not
  // read does not fail the command; its status is in its reading.
  for (auto& r : reply->get_variable_result) {
    readings.push_back(VariableReading{std::move(r.component.name), std::move(r.variable.name),
                                       std::string(json::name_of(r.attribute_status)), std::move(r.attribute_value)});
  }
  co_return readings;
}

}  // namespace radu::application::charging::commands::v201
