/*
 * Sends a 1.6 ChangeAvailability request and returns the status name from the reply. The request
 * is logged first, then sent and awaited through `call_station`, and a failed call is passed on as
 * its error.
 */
#include "application/charging/commands/v16/change_availability.hpp"

#include "ocpp_types/v16/remote_control.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> change_availability(CommandSender& sender,
                                                                       std::string_view charge_point_id,
                                                                       std::int32_t connector_id,
                                                                       Availability availability) {
  // One flag feeds both the log and the payload, so the two cannot disagree. A value other than
  // Inoperative is sent as Operative.
  const bool inoperative = availability == Availability::Inoperative;
  log::info(kV16LogTarget, "v1.6 ChangeAvailability",
            {{"charge_point_id", charge_point_id},
             {"connector_id", connector_id},
             {"availability", std::string_view(inoperative ? "Inoperative" : "Operative")}});
  // The caller keeps the number within 0..2147483647, so it travels unchanged.
  const auto payload = ocpp_v16::ChangeAvailabilityRequest{
      static_cast<std::uint32_t>(connector_id),
      inoperative ? ocpp_v16::AvailabilityType::Inoperative : ocpp_v16::AvailabilityType::Operative};
  auto reply = co_await call_station<ocpp_v16::ChangeAvailabilityResponse>(sender, charge_point_id,
                                                                           "ChangeAvailability", payload);
  // Must come before `reply->status` is read, as a failed call holds no reply. A status that turns
  // the request down is still returned as a value.
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
