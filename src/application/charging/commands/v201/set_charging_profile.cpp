/*
 * Sends an already typed charging profile to a station and returns its status word. The profile's
 * content is not checked or changed here, so it must be complete when it arrives.
 */
#include "application/charging/commands/v201/set_charging_profile.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

// An Asio awaitable starts running when it is awaited, not when the function is called, so
// `profile` and the text behind `charge_point_id` must still exist then and until it finishes; a
// temporary is fine only within the same co_await expression.
boost::asio::awaitable<CommandResult<std::string>> set_charging_profile(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::int32_t evse_id,
                                                                        const ocpp_v201::ChargingProfileType& profile) {
  log::info(kV201LogTarget, "v2.0.1 SetChargingProfile",
            {{"charge_point_id", charge_point_id}, {"evse_id", evse_id}, {"profile_id", profile.id}});
  const auto payload = ocpp_v201::SetChargingProfileRequest{evse_id, profile};
  auto reply = co_await call_station<ocpp_v201::SetChargingProfileResponse>(sender, charge_point_id,
                                                                            "SetChargingProfile", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
