#pragma once
// The v1.6 ClearChargingProfile command: `id`, `connectorId`, `chargingProfilePurpose` and
// `stackLevel` from the criteria, each left out when absent. The result is the reply's
// status name and the 1.6 name of the purpose sent.
//
// ChargingStationExternalConstraints has no 1.6 form: such a clear is refused as
// `UnsupportedVersion` (kNoV16PurposeText) without sending anything, instead of clearing
// profiles of another purpose.
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v16/enums.hpp"

namespace radu::application::charging::commands::v16 {

inline constexpr std::string_view kNoV16PurposeText =
    "ChargingStationExternalConstraints is not a charging profile purpose of OCPP 1.6";

// The 1.6 purpose; none for ExternalConstraints.
[[nodiscard]] std::optional<ocpp_v16::ChargingProfilePurposeType> purpose_of(ProfilePurpose purpose) noexcept;

boost::asio::awaitable<CommandResult<ClearProfileResult>> clear_charging_profile(CommandSender& sender,
                                                                                 std::string_view charge_point_id,
                                                                                 ClearProfileCriteria criteria);

}  // namespace radu::application::charging::commands::v16
