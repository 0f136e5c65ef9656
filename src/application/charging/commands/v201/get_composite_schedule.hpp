#pragma once
// The v2.0.1 GetCompositeSchedule command: the schedule an EVSE (0: the grid connection of
// the whole station) will apply over `duration` seconds, in `unit` when one is asked for.
// The result carries the reply's status and its schedule object as the 2.0.1 writer gives
// it (its evseId and scheduleStart stay inside); statusInfo is dropped.
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"
#include "ocpp_types/v201/replies.hpp"

namespace radu::application::charging::commands::v201 {

// The reply as the version-neutral result (a pure conversion).
[[nodiscard]] CompositeSchedule composite_schedule(const ocpp_v201::GetCompositeScheduleResponse& reply);

boost::asio::awaitable<CommandResult<CompositeSchedule>> get_composite_schedule(CommandSender& sender,
                                                                                std::string_view charge_point_id,
                                                                                std::int32_t evse_id,
                                                                                std::int32_t duration,
                                                                                std::optional<RateUnit> unit);

}  // namespace radu::application::charging::commands::v201
