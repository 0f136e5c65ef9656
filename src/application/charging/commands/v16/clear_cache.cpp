/*
 * Logs and sends a 1.6 ClearCache request with no fields set, then returns the name of the reply's
 * status, or the error of a failed call.
 */
#include "application/charging/commands/v16/clear_cache.hpp"

#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> clear_cache(CommandSender& sender,
                                                               std::string_view charge_point_id) {
  log::info(kV16LogTarget, "v1.6 ClearCache", {{"charge_point_id", charge_point_id}});
  auto reply = co_await call_station<ocpp_v16::ClearCacheResponse>(sender, charge_point_id, "ClearCache",
                                                                   ocpp_v16::ClearCacheRequest{});
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // The status is not judged here: a rejection is returned as a value too.
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
