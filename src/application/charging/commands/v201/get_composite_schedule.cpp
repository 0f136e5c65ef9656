/*
 * Asks a station for the schedule it would apply and reshapes the typed reply into the
 * version-neutral result. The coroutine does the logging, the unit mapping and the call; the
 * conversion is a separate function without I/O, so it can be used on a reply that is already at
 * hand. A failed call skips the conversion and passes its error on.
 */
#include "application/charging/commands/v201/get_composite_schedule.hpp"

#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

// A reply without a schedule leaves `out.schedule` at its default and still carries the status, so
// callers must check for the schedule separately.
CompositeSchedule composite_schedule(const ocpp_v201::GetCompositeScheduleResponse& reply) {
  CompositeSchedule out;
  out.status = std::string(json::name_of(reply.status));
  if (reply.schedule) out.schedule = json::to_json(*reply.schedule, json::Order::Declaration);
  return out;
}

boost::asio::awaitable<CommandResult<CompositeSchedule>> get_composite_schedule(CommandSender& sender,
                                                                                std::string_view charge_point_id,
                                                                                std::int32_t evse_id,
                                                                                std::int32_t duration,
                                                                                std::optional<RateUnit> unit) {
  log::info(kV201LogTarget, "v2.0.1 GetCompositeSchedule",
            {{"charge_point_id", charge_point_id}, {"evse_id", evse_id}, {"duration", duration}});
  std::optional<ocpp_v201::ChargingRateUnitEnumType> rate;
  // No unit asked for leaves `rate` empty rather than picking one; a unit other than A maps to W.
  if (unit) {
    rate = *unit == RateUnit::A ? ocpp_v201::ChargingRateUnitEnumType::A : ocpp_v201::ChargingRateUnitEnumType::W;
  }
  // The order here differs from the parameters: duration comes first, the EVSE last. Both are
  // 32-bit integers, so swapping them would still compile. EVSE 1 for 3600 seconds is {3600, rate,
  // 1}.
  const auto payload = ocpp_v201::GetCompositeScheduleRequest{duration, rate, evse_id};
  auto reply = co_await call_station<ocpp_v201::GetCompositeScheduleResponse>(sender, charge_point_id,
                                                                              "GetCompositeSchedule", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return composite_schedule(*reply);
}

}  // namespace radu::application::charging::commands::v201
