/*
 * Asks a station to start a transaction for an id tag and returns its status word. Tag and EVSE
 * are taken by value, so they live in the coroutine frame, whereas the sender and the text behind
 * `charge_point_id` must be kept alive by the caller until the await ends.
 */
#include "application/charging/commands/v201/remote_start.hpp"

#include <utility>

#include "infrastructure/database/repositories/common.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> remote_start(CommandSender& sender, std::string_view charge_point_id,
                                                                std::string id_tag,
                                                                std::optional<std::int32_t> evse_id) {
  log::info(kV201LogTarget, "v2.0.1 RequestStartTransaction",
            {{"charge_point_id", charge_point_id}, {"id_tag", id_tag}, {"evse_id", db::debug_opt(evse_id)}});
  ocpp_v201::RequestStartTransactionRequest payload;
  // An absent EVSE stays absent in the request instead of becoming 0.
  payload.evse_id = evse_id;
  payload.remote_start_id = kRemoteStartId;
  // The tag is moved into the token, which is why it is logged first. The token is marked Central
  // whatever the tag looks like, and its last member is left empty.
  payload.id_token = ocpp_v201::IdTokenType{std::move(id_tag), ocpp_v201::IdTokenEnumType::Central, std::nullopt};
  auto reply = co_await call_station<ocpp_v201::RequestStartTransactionResponse>(sender, charge_point_id,
                                                                                 "RequestStartTransaction", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
