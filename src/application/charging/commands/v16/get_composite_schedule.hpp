#pragma once
// The v1.6 GetCompositeSchedule command: the schedule a connector (0: the grid connection
// of the whole charge point) will apply over `duration` seconds, in `unit` when one is
// asked for. The result carries the reply's status, its schedule object as the 1.6 writer
// gives it, and the reply's own connector id and schedule start.
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v16/smart_charging.hpp"

namespace radu::application::charging::commands::v16 {

// The reply as the version-neutral result (a pure conversion).
[[nodiscard]] CompositeSchedule composite_schedule(const ocpp_v16::GetCompositeScheduleResponse& reply);

boost::asio::awaitable<CommandResult<CompositeSchedule>> get_composite_schedule(CommandSender& sender,
                                                                                std::string_view charge_point_id,
                                                                                std::int32_t connector_id,
                                                                                std::int32_t duration,
                                                                                std::optional<RateUnit> unit);

}  // namespace radu::application::charging::commands::v16
