#pragma once
// The 1.6 SetChargingProfile command: the profile, read already, for one connector (0:
// the whole charge point); the status name ("Accepted", "Rejected", "NotSupported").
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "ocpp_types/v16/charging_profile.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> set_charging_profile(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::int32_t connector_id,
                                                                        const ocpp_v16::ChargingProfile& profile);

}  // namespace radu::application::charging::commands::v16
