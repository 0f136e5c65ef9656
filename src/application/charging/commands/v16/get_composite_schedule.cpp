/*
 * Asks a 1.6 station for the composite charging schedule of a connector over a duration.
 * `get_composite_schedule` logs, sends and awaits the request, then `composite_schedule` copies
 * the reply into the result record. A failed call returns its error and skips that conversion.
 */
#include "application/charging/commands/v16/get_composite_schedule.hpp"

#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

CompositeSchedule composite_schedule(const ocpp_v16::GetCompositeScheduleResponse& reply) {
  CompositeSchedule out;
  out.status = std::string(json::name_of(reply.status));
  // A reply without a schedule leaves `out.schedule` at its default, so a status alone does not
  // promise one.
  if (reply.charging_schedule) out.schedule = json::to_json(*reply.charging_schedule, json::Order::Declaration);
  out.connector_id = reply.connector_id;
  out.schedule_start = reply.schedule_start;
  return out;
}

boost::asio::awaitable<CommandResult<CompositeSchedule>> get_composite_schedule(CommandSender& sender,
                                                                                std::string_view charge_point_id,
                                                                                std::int32_t connector_id,
                                                                                std::int32_t duration,
                                                                                std::optional<RateUnit> unit) {
  log::info(kV16LogTarget, "v1.6 GetCompositeSchedule",
            {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}, {"duration", duration}});
  std::optional<ocpp_v16::ChargingRateUnitType> rate;
  // RateUnit::A becomes A and another unit becomes W; with no unit given, `rate` stays absent in
  // the request.
  if (unit) rate = *unit == RateUnit::A ? ocpp_v16::ChargingRateUnitType::A : ocpp_v16::ChargingRateUnitType::W;
  const auto payload = ocpp_v16::GetCompositeScheduleRequest{connector_id, duration, rate};
  auto reply = co_await call_station<ocpp_v16::GetCompositeScheduleResponse>(sender, charge_point_id,
                                                                             "GetCompositeSchedule", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // Converted whatever the status is, so a rejection reaches the caller as a result with that
  // status name, not as an error.
  co_return composite_schedule(*reply);
}

}  // namespace radu::application::charging::commands::v16
