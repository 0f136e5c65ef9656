/*
 * Sends a reset to a station or to one of its EVSEs and returns the status word, mapping the
 * caller's hard or soft choice onto the 2.0.1 reset types.
 */
#include "application/charging/commands/v201/reset.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> reset(CommandSender& sender, std::string_view charge_point_id,
                                                         bool hard, std::optional<std::int32_t> evse_id) {
  const std::string reset_type(hard ? "Hard" : "Soft");
  // Two log calls let the `evse_id` field be left out entirely when the whole station is meant.
  if (evse_id) {
    log::info(kV201LogTarget, "v2.0.1 Reset",
              {{"charge_point_id", charge_point_id}, {"reset_type", reset_type}, {"evse_id", *evse_id}});
  } else {
    log::info(kV201LogTarget, "v2.0.1 Reset", {{"charge_point_id", charge_point_id}, {"reset_type", reset_type}});
  }
  // The log and the frame use different words: a soft reset of EVSE 2 is logged as "Soft" and sent
  // as OnIdle with EVSE 2.
  const auto payload =
      ocpp_v201::ResetRequest{hard ? ocpp_v201::ResetEnumType::Immediate : ocpp_v201::ResetEnumType::OnIdle, evse_id};
  auto reply = co_await call_station<ocpp_v201::ResetResponse>(sender, charge_point_id, "Reset", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
