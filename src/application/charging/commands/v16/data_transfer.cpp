/*
 * Sends a 1.6 DataTransfer message to a station and returns the reply's status name with the text
 * that came back, if there was one. The log line names the vendor and message ids but leaves out
 * the data.
 */
#include "application/charging/commands/v16/data_transfer.hpp"

#include <utility>

#include "infrastructure/database/repositories/common.hpp"
#include "ocpp_types/v16/charge_point_messages.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<DataTransferResult>> data_transfer(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::string vendor_id,
                                                                        std::optional<std::string> message_id,
                                                                        std::optional<std::string> data) {
  log::info(
      kV16LogTarget, "v1.6 DataTransfer",
      {{"charge_point_id", charge_point_id}, {"vendor_id", vendor_id}, {"message_id", db::debug_opt(message_id)}});
  // Moves the three texts out of the parameters, so the log line has to run before it.
  const auto payload = ocpp_v16::DataTransferRequest{std::move(vendor_id), std::move(message_id), std::move(data)};
  // A 1.6 reply's data is a text (or null, or absent); anything else does not read.
  auto reply = co_await call_station<ocpp_v16::DataTransferResponse>(sender, charge_point_id, "DataTransfer", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  DataTransferResult result{std::string(json::name_of(reply->status)), std::nullopt};
  // The text is wrapped as a JSON value; without one `result.data` stays empty, whatever the
  // status.
  if (reply->data) result.data = json::Value(std::move(*reply->data));
  co_return result;
}

}  // namespace radu::application::charging::commands::v16
