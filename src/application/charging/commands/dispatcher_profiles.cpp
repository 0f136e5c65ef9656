// The dispatcher methods of the charging profiles on the station and the composite
// schedule.
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/clear_charging_profile.hpp"
#include "application/charging/commands/v16/get_composite_schedule.hpp"
#include "application/charging/commands/v201/clear_charging_profile.hpp"
#include "application/charging/commands/v201/get_charging_profiles.hpp"
#include "application/charging/commands/v201/get_composite_schedule.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

// connector_id goes to both versions as the same number, with no conversion, because it is already
// signed here. An absent unit is passed on as absent, so no default is chosen at this level.
awaitable<CommandResult<CompositeSchedule>> CommandDispatcher::get_composite_schedule(std::string charge_point_id,
                                                                                      std::int32_t connector_id,
                                                                                      std::int32_t duration,
                                                                                      std::optional<RateUnit> unit) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<CompositeSchedule>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::get_composite_schedule(*sender_, charge_point_id, connector_id, duration, unit);
    }
    co_return co_await v201::get_composite_schedule(*sender_, charge_point_id, connector_id, duration, unit);
  };
  co_return co_await run<CompositeSchedule>(charge_point_id, methods::get_composite_schedule, std::move(body));
}

// The answer is a status text, not the profiles themselves, so a caller must not take a successful
// result for the report.
awaitable<CommandResult<std::string>> CommandDispatcher::get_charging_profiles(std::string charge_point_id,
                                                                               ProfileReportCriteria criteria) {
  // Only a 2.0.1 (or later) session gets here: the method refuses 1.6.
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::string>> {
    // criteria is moved out of this coroutine's parameter, which is fine for a single call of the
    // body; a retry inside run would need a copy instead.
    co_return co_await v201::get_charging_profiles(*sender_, charge_point_id, std::move(criteria));
  };
  co_return co_await run<std::string>(charge_point_id, methods::get_charging_profiles, std::move(body));
}

// The same criteria record is given to either version, and each call does its own mapping to the
// message it sends. The result is a ClearProfileResult rather than the plain status text of the
// other commands.
awaitable<CommandResult<ClearProfileResult>> CommandDispatcher::clear_charging_profile(std::string charge_point_id,
                                                                                       ClearProfileCriteria criteria) {
  // criteria is passed without a move, unlike in get_charging_profiles, so it is still intact in
  // this frame after the call. Sessions other than V16 fall through to the 2.0.1 call.
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<ClearProfileResult>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::clear_charging_profile(*sender_, charge_point_id, criteria);
    }
    co_return co_await v201::clear_charging_profile(*sender_, charge_point_id, criteria);
  };
  co_return co_await run<ClearProfileResult>(charge_point_id, methods::clear_charging_profile, std::move(body));
}

}  // namespace radu::application::charging::commands
