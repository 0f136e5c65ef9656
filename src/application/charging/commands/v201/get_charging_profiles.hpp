#pragma once
// The v2.0.1 GetChargingProfiles command: `requestId`, `evseId` when given, and the
// criterion (`chargingProfilePurpose`, `stackLevel`, `chargingProfileId`, each left out
// when absent: no filter gives an empty object). The station only says whether it will
// report (Accepted) or holds no such profile (NoProfiles); its ReportChargingProfiles
// messages come later and are not awaited. The result is the reply's status name.
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> get_charging_profiles(CommandSender& sender,
                                                                         std::string_view charge_point_id,
                                                                         ProfileReportCriteria criteria);

}  // namespace radu::application::charging::commands::v201
