#pragma once
// The v1.6 UpdateFirmware command. The reply's payload is not read: every CALLRESULT
// gives "Accepted"; only the sender's errors fail it. The location's user:password part
// never reaches the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> update_firmware(
    CommandSender& sender, std::string_view charge_point_id, std::string_view location, time::UtcDateTime retrieve_date,
    std::optional<std::int32_t> retries, std::optional<std::int32_t> retry_interval);

}  // namespace radu::application::charging::commands::v16
