#pragma once
// The 2.0.1 SetVariables command: each assignment addressed by component and variable
// name alone, its value sent unchanged; one setting per result of the reply, in the
// station's order.
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::vector<VariableSetting>>> set_variables(
    CommandSender& sender, std::string_view charge_point_id, std::span<const VariableAssignment> assignments);

}  // namespace radu::application::charging::commands::v201
