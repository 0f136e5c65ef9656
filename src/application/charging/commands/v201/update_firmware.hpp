#pragma once
// The v2.0.1 UpdateFirmware command: the firmware's location and retrieve time (no
// install time, certificate or signature) under the given request id; the reply's
// status name. The location's user:password part never reaches the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> update_firmware(
    CommandSender& sender, std::string_view charge_point_id, std::string_view location, time::UtcDateTime retrieve_date,
    std::optional<std::int32_t> retries, std::optional<std::int32_t> retry_interval, std::int32_t request_id);

}  // namespace radu::application::charging::commands::v201
