// The dispatcher methods of the local list, firmware, base report and monitoring flows,
// and the run's request id counter.
#include <algorithm>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/send_local_list.hpp"
#include "application/charging/commands/v16/update_firmware.hpp"
#include "application/charging/commands/v201/get_base_report.hpp"
#include "application/charging/commands/v201/send_local_list.hpp"
#include "application/charging/commands/v201/update_firmware.hpp"
#include "application/charging/commands/v201/variable_monitoring.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

// Gives out request ids that follow the clock but do not repeat when two are asked for within one
// second or when the clock steps back. The counter is shared by the flows that draw from it, and
// the exchange loop lets concurrent callers each get their own value without a lock.
std::int32_t CommandDispatcher::next_request_id() {
  // A clock before 1970 would give a negative time, so it is raised to 0.
  const std::int64_t now = std::max<std::int64_t>(clock_.now().unix_seconds(), 0);
  std::int64_t last = last_request_id_.load();
  std::int64_t next = 0;
  do {
    // Takes the current second, or one past the last id if that is larger. With last at 1000, a
    // clock of 1005 gives 1005, while a clock of 1000 or 990 gives 1001. When the exchange fails,
    // it reloads last with the current counter, so next must be worked out again inside the loop.
    next = std::max(now, last + 1);
  } while (!last_request_id_.compare_exchange_weak(last, next));
  // The counter keeps 64 bits and only the returned id is cut to the low 32. Going through
  // unsigned types makes it wrap: 2147483647 is returned as it is, and 2147483648 comes back as
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(next)));
}

// An absent entries value and an empty list are different inputs, and both reach the version's
// call unchanged. update_type is free text here and is not checked by this method.
awaitable<CommandResult<std::string>> CommandDispatcher::send_local_list(
    std::string charge_point_id, std::int32_t list_version, std::string update_type,
    std::optional<std::vector<LocalListEntry>> entries) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::send_local_list(*sender_, charge_point_id, list_version, update_type, entries);
    }
    co_return co_await v201::send_local_list(*sender_, charge_point_id, list_version, update_type, entries);
  };
  co_return co_await run<std::string>(charge_point_id, methods::send_local_list, std::move(body));
}

awaitable<CommandResult<std::string>> CommandDispatcher::update_firmware(std::string charge_point_id,
                                                                         std::string location,
                                                                         time::UtcDateTime retrieve_date,
                                                                         std::optional<std::int32_t> retries,
                                                                         std::optional<std::int32_t> retry_interval) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::update_firmware(*sender_, charge_point_id, location, retrieve_date, retries,
                                              retry_interval);
    }
    // Only the 2.0.1 call takes a request id. It is drawn inside the body, after the version is
    // known, so an update sent to a 1.6 station uses none up.
    const std::int32_t request_id = next_request_id();
    co_return co_await v201::update_firmware(*sender_, charge_point_id, location, retrieve_date, retries,
                                             retry_interval, request_id);
  };
  co_return co_await run<std::string>(charge_point_id, methods::update_firmware, std::move(body));
}

// The request id is the caller's here and does not come from next_request_id, so the caller can
// know it before the command is sent. This method does not compare it with the ids the counter
// gives out.
awaitable<CommandResult<std::string>> CommandDispatcher::get_base_report(std::string charge_point_id,
                                                                         std::int32_t request_id,
                                                                         std::string report_base) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::string>> {
    co_return co_await v201::get_base_report(*sender_, charge_point_id, request_id, report_base);
  };
  co_return co_await run<std::string>(charge_point_id, methods::get_base_report, std::move(body));
}

// The result is a vector of outcomes, so monitors can fare differently within one successful
// command. The body has no 1.6 branch and relies on the session being of a later version.
awaitable<CommandResult<std::vector<MonitoringResult>>> CommandDispatcher::set_variable_monitoring(
    std::string charge_point_id, std::vector<MonitorDescriptor> monitors) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::vector<MonitoringResult>>> {
    co_return co_await v201::set_variable_monitoring(*sender_, charge_point_id, monitors);
  };
  co_return co_await run<std::vector<MonitoringResult>>(charge_point_id, methods::set_variable_monitoring,
                                                        std::move(body));
}

awaitable<CommandResult<std::string>> CommandDispatcher::set_monitoring_base(std::string charge_point_id,
                                                                             std::string monitoring_base) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::string>> {
    co_return co_await v201::set_monitoring_base(*sender_, charge_point_id, monitoring_base);
  };
  co_return co_await run<std::string>(charge_point_id, methods::set_monitoring_base, std::move(body));
}

// The ids are moved into the call, so the body is meant for one run. The outcomes come back as a
// vector and need to be read individually, as when monitors are set.
awaitable<CommandResult<std::vector<ClearMonitoringResult>>> CommandDispatcher::clear_variable_monitoring(
    std::string charge_point_id, std::vector<std::int32_t> ids) {
  auto body = [&](OcppVersion) -> awaitable<CommandResult<std::vector<ClearMonitoringResult>>> {
    co_return co_await v201::clear_variable_monitoring(*sender_, charge_point_id, std::move(ids));
  };
  co_return co_await run<std::vector<ClearMonitoringResult>>(charge_point_id, methods::clear_variable_monitoring,
                                                             std::move(body));
}

}  // namespace radu::application::charging::commands
