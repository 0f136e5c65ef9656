#pragma once
// The v2.0.1 GetBaseReport command under the given request id; the reply's status name.
// `report_base` is one of the three value names exactly; any other text is
// `SendFailed` with the refusal text, nothing sent (the caller checks it beforehand).
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"

namespace radu::application::charging::commands::v201 {

inline constexpr std::string_view kReportBaseMember = "report base";
inline constexpr std::string_view kReportBaseWords = "ConfigurationInventory, FullInventory, SummaryInventory";

boost::asio::awaitable<CommandResult<std::string>> get_base_report(CommandSender& sender,
                                                                   std::string_view charge_point_id,
                                                                   std::int32_t request_id,
                                                                   std::string_view report_base);

}  // namespace radu::application::charging::commands::v201
