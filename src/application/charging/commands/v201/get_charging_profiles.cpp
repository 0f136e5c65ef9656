/*
 * Builds a profile query from version-neutral criteria, sends it and gives back the station's
 * status word. The criteria are taken by value, so the coroutine owns them across the suspension
 * and may move parts out. Absent filters stay absent all the way into the request, while the log
 * shows "none" for a missing EVSE or purpose.
 */
#include "application/charging/commands/v201/get_charging_profiles.hpp"

#include <optional>
#include <string>
#include <utility>

#include "application/charging/commands/v201/clear_charging_profile.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> get_charging_profiles(CommandSender& sender,
                                                                         std::string_view charge_point_id,
                                                                         ProfileReportCriteria criteria) {
  std::optional<ocpp_v201::ChargingProfilePurposeEnumType> purpose;
  // The purpose is converted once and used twice, for the log text and for the request, so both
  // show the same value.
  if (criteria.purpose) purpose = purpose_of(*criteria.purpose);
  const std::string evse_text = criteria.evse_id ? std::to_string(*criteria.evse_id) : std::string("none");
  const std::string purpose_text(purpose ? json::name_of(*purpose) : std::string_view("none"));
  log::info(kV201LogTarget, "v2.0.1 GetChargingProfiles",
            {{"charge_point_id", charge_point_id},
             {"request_id", criteria.request_id},
             {"evse_id", evse_text},
             {"purpose", purpose_text}});
  // The criterion starts out empty and is filled member by member below. With just a stack level
  // of 2 given, the purpose stays unset and the EVSE is left out.
  ocpp_v201::GetChargingProfilesRequest payload{criteria.request_id, criteria.evse_id, {}};
  payload.charging_profile.charging_profile_purpose = purpose;
  payload.charging_profile.stack_level = criteria.stack_level;
  // Moving the ids empties them in `criteria`, so anything that needs them must come before this
  // line.
  payload.charging_profile.charging_profile_id = std::move(criteria.profile_ids);
  auto reply = co_await call_station<ocpp_v201::GetChargingProfilesResponse>(sender, charge_point_id,
                                                                             "GetChargingProfiles", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
