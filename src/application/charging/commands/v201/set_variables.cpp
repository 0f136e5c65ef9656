/*
 * Sends a list of variable assignments to a station as one call and reduces the reply to plain
 * records. The request is filled completely before call_station sends it, and the coroutine then
 * waits for the answer. An error from that call ends the command and goes to the caller as it
 * came.
 */
#include "application/charging/commands/v201/set_variables.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::vector<VariableSetting>>> set_variables(
    CommandSender& sender, std::string_view charge_point_id, std::span<const VariableAssignment> assignments) {
  // Only the number of assignments is logged, not their values.
  log::info(kV201LogTarget, "v2.0.1 SetVariables",
            {{"charge_point_id", charge_point_id}, {"count", assignments.size()}});
  ocpp_v201::SetVariablesRequest request;
  request.set_variable_data.reserve(assignments.size());
  for (const auto& a : assignments) {
    ocpp_v201::SetVariableDataType data;
    data.attribute_value = a.value;
    data.component.name = a.component;
    data.variable.name = a.variable;
    request.set_variable_data.push_back(std::move(data));
  }
  auto reply = co_await call_station<ocpp_v201::SetVariablesResponse>(sender, charge_point_id, "SetVariables", request);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  std::vector<VariableSetting> settings;
  settings.reserve(reply->set_variable_result.size());
  // Entries are taken by non-const reference so that their names can be moved out; the reply is
  // not read again.
  for (auto& r : reply->set_variable_result) {
    settings.push_back(VariableSetting{std::move(r.component.name), std::move(r.variable.name),
                                       std::string(json::name_of(r.attribute_status))});
  }
  co_return settings;
}

}  // namespace radu::application::charging::commands::v201
