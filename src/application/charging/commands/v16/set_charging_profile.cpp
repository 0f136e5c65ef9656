/*
 * Sends a charging profile for one connector of a v1.6 station and returns the name of the status
 * it answers. The profile goes into the request as given, with no check of its limits here.
 */
#include "application/charging/commands/v16/set_charging_profile.hpp"

#include "ocpp_types/v16/smart_charging.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

// The coroutine owns neither `profile` nor the text behind `charge_point_id`, and an Asio
// awaitable does not start until it is awaited or spawned, so the caller keeps both alive until
// the result is in.
boost::asio::awaitable<CommandResult<std::string>> set_charging_profile(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::int32_t connector_id,
                                                                        const ocpp_v16::ChargingProfile& profile) {
  log::info(kV16LogTarget, "v1.6 SetChargingProfile",
            {{"charge_point_id", charge_point_id},
             {"connector_id", connector_id},
             {"profile_id", profile.charging_profile_id}});
  const auto payload = ocpp_v16::SetChargingProfileRequest{connector_id, profile};
  auto reply = co_await call_station<ocpp_v16::SetChargingProfileResponse>(sender, charge_point_id,
                                                                           "SetChargingProfile", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
