/*
 * Fetches the version number of a station's local list with one awaited call, passing a failed
 * call on as its error.
 */
#include "application/charging/commands/v201/get_local_list_version.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::int32_t>> get_local_list_version(CommandSender& sender,
                                                                           std::string_view charge_point_id) {
  log::info(kV201LogTarget, "v2.0.1 GetLocalListVersion", {{"charge_point_id", charge_point_id}});
  auto reply = co_await call_station<ocpp_v201::GetLocalListVersionResponse>(
      sender, charge_point_id, "GetLocalListVersion", ocpp_v201::GetLocalListVersionRequest{});
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // The number is not interpreted: 0 is returned as a success like any other value, and its
  // meaning is left to the caller.
  co_return reply->version_number;
}

}  // namespace radu::application::charging::commands::v201
