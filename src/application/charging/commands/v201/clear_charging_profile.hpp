#pragma once
// The v2.0.1 ClearChargingProfile command: `chargingProfileId`, and the criteria object
// (`evseId`, `chargingProfilePurpose`, `stackLevel`) only when one of its members is given.
// The result is the reply's status name and the 2.0.1 name of the purpose sent; statusInfo
// is dropped.
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v201/enums.hpp"

namespace radu::application::charging::commands::v201 {

// The 2.0.1 purpose (also of GetChargingProfiles).
[[nodiscard]] ocpp_v201::ChargingProfilePurposeEnumType purpose_of(ProfilePurpose purpose) noexcept;

boost::asio::awaitable<CommandResult<ClearProfileResult>> clear_charging_profile(CommandSender& sender,
                                                                                 std::string_view charge_point_id,
                                                                                 ClearProfileCriteria criteria);

}  // namespace radu::application::charging::commands::v201
