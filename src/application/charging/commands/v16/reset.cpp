/*
 * Asks a v1.6 station to restart and returns the name of the status it answers. The `hard` flag
 * picks both the logged word and the enum sent, in two separate expressions that must stay in
 * step: true gives Hard, false gives Soft.
 */
#include "application/charging/commands/v16/reset.hpp"

#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> reset(CommandSender& sender, std::string_view charge_point_id,
                                                         bool hard) {
  log::info(kV16LogTarget, "v1.6 Reset",
            {{"charge_point_id", charge_point_id}, {"reset_type", std::string(hard ? "Hard" : "Soft")}});
  const auto payload =
      ocpp_v16::ResetRequest{hard ? ocpp_v16::ResetRequestStatus::Hard : ocpp_v16::ResetRequestStatus::Soft};
  auto reply = co_await call_station<ocpp_v16::ResetResponse>(sender, charge_point_id, "Reset", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
