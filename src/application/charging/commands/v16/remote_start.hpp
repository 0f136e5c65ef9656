#pragma once
// The v1.6 RemoteStartTransaction command: the id tag and, when given, the connector (no
// charging profile); the reply's status name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> remote_start(CommandSender& sender, std::string_view charge_point_id,
                                                                std::string id_tag,
                                                                std::optional<std::uint32_t> connector_id);

}  // namespace radu::application::charging::commands::v16
