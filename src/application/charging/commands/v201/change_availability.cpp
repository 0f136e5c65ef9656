/*
 * Takes one EVSE of a v2.0.1 station, or the whole station, into or out of service and returns the
 * name of the status it answers. One flag worked out from `availability` drives both the logged
 * word and the enum sent.
 */
#include "application/charging/commands/v201/change_availability.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> change_availability(CommandSender& sender,
                                                                       std::string_view charge_point_id,
                                                                       std::int32_t evse_id,
                                                                       Availability availability) {
  const bool inoperative = availability == Availability::Inoperative;
  // The connector is logged as a fixed "None" because the request below never names one.
  log::info(kV201LogTarget, "v2.0.1 ChangeAvailability",
            {{"charge_point_id", charge_point_id},
             {"evse_id", evse_id},
             {"connector_id", std::string_view("None")},
             {"availability", std::string_view(inoperative ? "Inoperative" : "Operative")}});
  ocpp_v201::ChangeAvailabilityRequest payload;
  payload.operational_status =
      inoperative ? ocpp_v201::OperationalStatusEnumType::Inoperative : ocpp_v201::OperationalStatusEnumType::Operative;
  // An evse_id of 2 gives an EVSE 2 without a connector; 0 or a negative number leaves `evse`
  // unset, which addresses the station as a whole.
  if (evse_id >= 1) payload.evse = ocpp_v201::EVSEType{evse_id, std::nullopt};
  auto reply = co_await call_station<ocpp_v201::ChangeAvailabilityResponse>(sender, charge_point_id,
                                                                            "ChangeAvailability", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
