/*
 * Sends a v1.6 station its local authorization list, whole or as changes, and returns the name of
 * the status it answers. The entries are converted before the call, so a failed conversion ends
 * the command without contacting the station.
 */
#include "application/charging/commands/v16/send_local_list.hpp"

#include "application/charging/commands/local_list.hpp"
#include "ocpp_types/v16/configuration.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> send_local_list(
    CommandSender& sender, std::string_view charge_point_id, std::int32_t list_version, std::string_view update_type,
    const std::optional<std::vector<LocalListEntry>>& entries) {
  log::info(kV16LogTarget, "v1.6 SendLocalList",
            {{"charge_point_id", charge_point_id}, {"list_version", list_version}, {"update_type", update_type}});
  ocpp_v16::SendLocalListRequest payload;
  payload.list_version = list_version;
  // Whatever lower_word does not turn into "differential" is sent as Full, so an empty or unknown
  // word means a full list and not an error.
  payload.update_type =
      lower_word(update_type) == "differential" ? ocpp_v16::UpdateType::Differential : ocpp_v16::UpdateType::Full;
  auto list = authorization_list<ocpp_v16::AuthorizationData>(
      entries, [](const LocalListEntry& e) { return authorization_data(e); });
  // The conversion error is wrapped as send_failed, so callers handle the same CommandError type
  // as for a failed call.
  if (!list) co_return std::unexpected(CommandError::send_failed(list.error().text()));
  payload.local_authorization_list = std::move(*list);
  auto reply =
      co_await call_station<ocpp_v16::SendLocalListResponse>(sender, charge_point_id, "SendLocalList", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
