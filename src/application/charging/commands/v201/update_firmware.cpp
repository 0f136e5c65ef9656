/*
 * Tells a station where to fetch firmware and when, then waits for its answer. The log line is
 * written before the request is built and sent, so a failed call has been logged too. The result
 * is the status of the reply to this request, not the outcome of the update.
 */
#include "application/charging/commands/v201/update_firmware.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> update_firmware(
    CommandSender& sender, std::string_view charge_point_id, std::string_view location, time::UtcDateTime retrieve_date,
    std::optional<std::int32_t> retries, std::optional<std::int32_t> retry_interval, std::int32_t request_id) {
  // This text is for the log only; the payload takes the time value itself.
  const std::string shown_date = time::format_ocpp201(retrieve_date);
  log::info(kV201LogTarget, "v2.0.1 UpdateFirmware",
            {{"charge_point_id", charge_point_id},
             {"location", types::loggable_url(location)},
             {"request_id", request_id},
             {"retrieve_date", shown_date}});
  ocpp_v201::UpdateFirmwareRequest payload;
  // Both stay optional, so a value not given remains distinct from 0.
  payload.retries = retries;
  payload.retry_interval = retry_interval;
  payload.request_id = request_id;
  payload.firmware.location = std::string(location);
  payload.firmware.retrieve_date_time = retrieve_date;
  auto reply =
      co_await call_station<ocpp_v201::UpdateFirmwareResponse>(sender, charge_point_id, "UpdateFirmware", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
