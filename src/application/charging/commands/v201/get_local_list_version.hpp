#pragma once
// The v2.0.1 GetLocalListVersion command: an empty request; the reported version as it came.
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::int32_t>> get_local_list_version(CommandSender& sender,
                                                                           std::string_view charge_point_id);

}  // namespace radu::application::charging::commands::v201
