#include "application/charging/commands/v201/send_local_list.hpp"

#include "application/charging/commands/local_list.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> send_local_list(
    CommandSender& sender, std::string_view charge_point_id, std::int32_t list_version, std::string_view update_type,
    const std::optional<std::vector<LocalListEntry>>& entries) {
  log::info(kV201LogTarget, "v2.0.1 SendLocalList",
            {{"charge_point_id", charge_point_id}, {"version_number", list_version}, {"update_type", update_type}});
  ocpp_v201::SendLocalListRequest payload;
  payload.version_number = list_version;
  payload.update_type = lower_word(update_type) == "differential" ? ocpp_v201::UpdateEnumType::Differential
                                                                  : ocpp_v201::UpdateEnumType::Full;
  auto list = authorization_list<ocpp_v201::AuthorizationDataType>(
      entries, [](const LocalListEntry& e) { return authorization_data(e); });
  if (!list) co_return std::unexpected(CommandError::send_failed(list.error().text()));
  // 2.0.1 has no empty list (at least one entry when present): no entries travel as no
  // list, which for a full update empties the station's list and for a differential one
  // changes no entry.
  if (*list && (*list)->empty()) list->reset();
  payload.local_authorization_list = std::move(*list);
  auto reply =
      co_await call_station<ocpp_v201::SendLocalListResponse>(sender, charge_point_id, "SendLocalList", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
