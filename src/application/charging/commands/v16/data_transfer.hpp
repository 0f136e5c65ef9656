#pragma once
// The v1.6 DataTransfer command: vendor id, optional message id and data text; the
// reply's status name and data text.
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<DataTransferResult>> data_transfer(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::string vendor_id,
                                                                        std::optional<std::string> message_id,
                                                                        std::optional<std::string> data);

}  // namespace radu::application::charging::commands::v16
