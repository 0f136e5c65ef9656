#pragma once
// The 2.0.1 SetChargingProfile command: the profile, read already, for one EVSE (0: the
// whole station); the status name ("Accepted", "Rejected").
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "ocpp_types/v201/charging.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> set_charging_profile(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::int32_t evse_id,
                                                                        const ocpp_v201::ChargingProfileType& profile);

}  // namespace radu::application::charging::commands::v201
