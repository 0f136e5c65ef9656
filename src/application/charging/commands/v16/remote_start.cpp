/*
 * Asks a v1.6 station to start a transaction for an id tag and returns the name of the status it
 * answers. That status tells whether the station took the request, not that charging has begun.
 */
#include "application/charging/commands/v16/remote_start.hpp"

#include <utility>

#include "infrastructure/database/repositories/common.hpp"
#include "ocpp_types/v16/remote_control.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> remote_start(CommandSender& sender, std::string_view charge_point_id,
                                                                std::string id_tag,
                                                                std::optional<std::uint32_t> connector_id) {
  // Only the log uses this signed copy; the payload takes the original unsigned connector.
  const std::optional<std::int32_t> logged =
      connector_id ? std::optional<std::int32_t>(static_cast<std::int32_t>(*connector_id)) : std::nullopt;
  log::info(kV16LogTarget, "v1.6 RemoteStartTransaction",
            {{"charge_point_id", charge_point_id}, {"id_tag", id_tag}, {"connector_id", db::debug_opt(logged)}});
  // `id_tag` is moved away here, so it must be logged before this line. The last nullopt leaves
  // the charging profile out.
  const auto payload = ocpp_v16::RemoteStartTransactionRequest{connector_id, std::move(id_tag), std::nullopt};
  auto reply = co_await call_station<ocpp_v16::RemoteStartTransactionResponse>(sender, charge_point_id,
                                                                               "RemoteStartTransaction", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
