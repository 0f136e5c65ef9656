/*
 * Sends a vendor-specific message to a v2.0.1 station and returns the name of the status with the
 * data of the reply. The log names the vendor and message id but not the data.
 */
#include "application/charging/commands/v201/data_transfer.hpp"

#include <utility>

#include "infrastructure/database/repositories/common.hpp"
#include "ocpp_types/v201/station_messages.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<DataTransferResult>> data_transfer(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::string vendor_id,
                                                                        std::optional<std::string> message_id,
                                                                        std::optional<std::string> data) {
  log::info(
      kV201LogTarget, "v2.0.1 DataTransfer",
      {{"charge_point_id", charge_point_id}, {"vendor_id", vendor_id}, {"message_id", db::debug_opt(message_id)}});
  // The strings are moved into the payload from here on, so logging has to come first.
  ocpp_v201::DataTransferRequest payload;
  payload.message_id = std::move(message_id);
  // An empty string still counts as given; only an absent one leaves the field at its default.
  if (data) payload.data = json::Value(std::move(*data));
  payload.vendor_id = std::move(vendor_id);
  auto reply = co_await call_station<ocpp_v201::DataTransferResponse>(sender, charge_point_id, "DataTransfer", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // The reply's data is handed on whatever the status, so a refusal can carry data too.
  co_return DataTransferResult{std::string(json::name_of(reply->status)), std::move(reply->data)};
}

}  // namespace radu::application::charging::commands::v201
