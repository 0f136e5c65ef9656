#pragma once
// The 2.0.1 GetVariables command: each selector addressed by component and variable name
// alone; one reading per result of the reply, in the station's order.
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::vector<VariableReading>>> get_variables(
    CommandSender& sender, std::string_view charge_point_id, std::span<const VariableSelector> selectors);

}  // namespace radu::application::charging::commands::v201
