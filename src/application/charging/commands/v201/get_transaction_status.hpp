#pragma once
// The v2.0.1 GetTransactionStatus command: the station's transaction id when given (else
// an empty request: queued messages in general); the reply's two flags.
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<TransactionStatusResult>> get_transaction_status(
    CommandSender& sender, std::string_view charge_point_id, std::optional<std::string> transaction_id);

}  // namespace radu::application::charging::commands::v201
