#pragma once
// The v2.0.1 RequestStartTransaction command: the id tag as a Central token, the EVSE
// when given, remote start id 1 (no profile, no group token); the reply's status name
// (its transaction id is dropped).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

// The remoteStartId of every request.
inline constexpr std::int32_t kRemoteStartId = 1;

boost::asio::awaitable<CommandResult<std::string>> remote_start(CommandSender& sender, std::string_view charge_point_id,
                                                                std::string id_tag,
                                                                std::optional<std::int32_t> evse_id);

}  // namespace radu::application::charging::commands::v201
