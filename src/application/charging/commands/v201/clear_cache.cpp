/*
 * Asks a v2.0.1 station to empty its authorization cache and returns the name of the status it
 * answers.
 */
#include "application/charging/commands/v201/clear_cache.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> clear_cache(CommandSender& sender,
                                                               std::string_view charge_point_id) {
  log::info(kV201LogTarget, "v2.0.1 ClearCache", {{"charge_point_id", charge_point_id}});
  auto reply = co_await call_station<ocpp_v201::ClearCacheResponse>(sender, charge_point_id, "ClearCache",
                                                                    ocpp_v201::ClearCacheRequest{});
  // Ends the command when the call failed. A station that declines has still replied, so that case
  // reaches the line below and gives a status name such as "Rejected".
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
