/*
 * Asks a v1.6 station for the version number of its local authorization list; a failed call gives
 * its error instead.
 */
#include "application/charging/commands/v16/get_local_list_version.hpp"

#include "ocpp_types/v16/v16.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::int32_t>> get_local_list_version(CommandSender& sender,
                                                                           std::string_view charge_point_id) {
  log::info(kV16LogTarget, "v1.6 GetLocalListVersion", {{"charge_point_id", charge_point_id}});
  auto reply = co_await call_station<ocpp_v16::GetLocalListVersionResponse>(
      sender, charge_point_id, "GetLocalListVersion", ocpp_v16::GetLocalListVersionRequest{});
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // Passed on as received: in OCPP 1.6 a 0 stands for an empty list and -1 for no support, so
  // callers must expect both as values.
  co_return reply->list_version;
}

}  // namespace radu::application::charging::commands::v16
