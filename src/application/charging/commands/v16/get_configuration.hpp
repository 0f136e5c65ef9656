#pragma once
// The 1.6 GetConfiguration command: the requested keys (absent: all of them); every
// reported key in the received order, and the unknown keys (an absent list is empty).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<ConfigurationReport>> get_configuration(
    CommandSender& sender, std::string_view charge_point_id, std::optional<std::vector<std::string>> keys);

}  // namespace radu::application::charging::commands::v16
