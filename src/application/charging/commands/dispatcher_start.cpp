// The dispatcher methods of remote start, change availability, data transfer and
// transaction status.
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/change_availability.hpp"
#include "application/charging/commands/v16/data_transfer.hpp"
#include "application/charging/commands/v16/remote_start.hpp"
#include "application/charging/commands/v201/change_availability.hpp"
#include "application/charging/commands/v201/data_transfer.hpp"
#include "application/charging/commands/v201/get_transaction_status.hpp"
#include "application/charging/commands/v201/remote_start.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

// Hands `run` a body that picks the 1.6 or the 2.0.1 function once it is given the version. The
// parameters are taken by value so that they live in this coroutine's frame, where the body can
// still reach them after a suspension.
awaitable<CommandResult<std::string>> CommandDispatcher::remote_start(std::string charge_point_id, std::string id_tag,
                                                                      std::optional<std::uint32_t> connector_id) {
  // Capturing by reference is valid because the method awaits `run` before it returns, so the
  // frame outlives the body. The captures live in the closure, not in the coroutine it starts, so
  // the closure too must stay alive until that coroutine ends.
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::remote_start(*sender_, charge_point_id, std::move(id_tag), connector_id);
    }
    // The caller keeps the number within the signed range (an EVSE id is signed).
    std::optional<std::int32_t> evse_id;
    // An absent connector stays absent and 2 becomes EVSE 2. A number above 2147483647 would turn
    // negative here: 2147483648 would become -2147483648.
    if (connector_id) evse_id = static_cast<std::int32_t>(*connector_id);
    co_return co_await v201::remote_start(*sender_, charge_point_id, std::move(id_tag), evse_id);
  };
  // `charge_point_id` is passed without a move because the body reads it as well.
  co_return co_await run<std::string>(charge_point_id, methods::remote_start, std::move(body));
}

// The connector number and the availability go to both versions unchanged; only the function
// called differs.
awaitable<CommandResult<std::string>> CommandDispatcher::change_availability(std::string charge_point_id,
                                                                             std::int32_t connector_id,
                                                                             Availability availability) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::change_availability(*sender_, charge_point_id, connector_id, availability);
    }
    co_return co_await v201::change_availability(*sender_, charge_point_id, connector_id, availability);
  };
  co_return co_await run<std::string>(charge_point_id, methods::change_availability, std::move(body));
}

awaitable<CommandResult<DataTransferResult>> CommandDispatcher::data_transfer(std::string charge_point_id,
                                                                              std::string vendor_id,
                                                                              std::optional<std::string> message_id,
                                                                              std::optional<std::string> data) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<DataTransferResult>> {
    if (version == OcppVersion::V16) {
      // The 1.6 function takes these texts by value, so the moves take them out of this method's
      // parameters. The body is therefore good for one call; a second would send moved-from
      // strings.
      co_return co_await v16::data_transfer(*sender_, charge_point_id, std::move(vendor_id), std::move(message_id),
                                            std::move(data));
    }
    co_return co_await v201::data_transfer(*sender_, charge_point_id, std::move(vendor_id), std::move(message_id),
                                           std::move(data));
  };
  co_return co_await run<DataTransferResult>(charge_point_id, methods::data_transfer, std::move(body));
}

awaitable<CommandResult<TransactionStatusResult>> CommandDispatcher::get_transaction_status(
    std::string charge_point_id, std::optional<std::string> transaction_id) {
  // 1.6 sessions get the method's refusal before the body runs.
  auto body = [&](OcppVersion) -> awaitable<CommandResult<TransactionStatusResult>> {
    // There is no branch on the version, which is why the parameter is unnamed: whatever session
    // reaches this line is sent the 2.0.1 request.
    co_return co_await v201::get_transaction_status(*sender_, charge_point_id, std::move(transaction_id));
  };
  co_return co_await run<TransactionStatusResult>(charge_point_id, methods::get_transaction_status, std::move(body));
}

}  // namespace radu::application::charging::commands
