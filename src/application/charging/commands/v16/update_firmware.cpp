/*
 * Tells a v1.6 station where to fetch new firmware and from what time on. It uses the sender
 * directly instead of call_station, as the 1.6 reply has no status to read. "Accepted" thus means
 * that the station answered, not that a download or installation has begun.
 */
#include "application/charging/commands/v16/update_firmware.hpp"

#include <utility>

#include "ocpp_types/v16/configuration.hpp"
#include "shared/json/record.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> update_firmware(
    CommandSender& sender, std::string_view charge_point_id, std::string_view location, time::UtcDateTime retrieve_date,
    std::optional<std::int32_t> retries, std::optional<std::int32_t> retry_interval) {
  // Text form for the log; the request below takes the date value itself.
  const std::string shown_date = time::format_ocpp16(retrieve_date);
  log::info(kV16LogTarget, "v1.6 UpdateFirmware",
            {{"charge_point_id", charge_point_id},
             {"location", types::loggable_url(location)},
             {"retrieve_date", shown_date}});
  const auto request = ocpp_v16::UpdateFirmwareRequest{std::string(location), retries, retrieve_date, retry_interval};
  // The id and action are owned strings that are moved into the call, so the sender is not handed
  // a view of the caller's text.
  std::string id(charge_point_id);
  std::string action("UpdateFirmware");
  json::Value payload = json::to_json(request, json::Order::Declaration);
  CommandReply reply = co_await sender.send_command(std::move(id), std::move(action), std::move(payload));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string("Accepted");
}

}  // namespace radu::application::charging::commands::v16
