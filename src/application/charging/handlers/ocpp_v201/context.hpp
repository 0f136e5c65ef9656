#pragma once
// What every OCPP 2.0.1 action handler of one connection receives (the per-connection
// state): the charge point id and the services shared by every 2.0.1 handler of the
// server run, and the reply shape of a handled call.
//
// A call is answered with a CALLRESULT payload, or with a CALLERROR where OCPP-J requires
// one: "NotImplemented" for an unknown action, "NotSupported" for an action only the
// central system sends, "FormatViolation" (with the reader's error text) for a payload
// that cannot be read.
//
// Thread safety: the state is immutable once built and shared read-only by pointer; the
// services it holds are safe for concurrent use. Ownership: shared pointers to the
// services of the run; `timers` (the billing retry waits) must outlive the state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/charging/handlers/ocpp_v16/context.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/json/error.hpp"
#include "shared/json/value.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

// The command transport, the reply shapes and the log line of an unreadable request are
// the same for both versions.
using ocpp_v16::CallErrorReply;
using ocpp_v16::CallReply;
using ocpp_v16::CommandChannel;
using ocpp_v16::internal_error;
using ocpp_v16::kInternalError;
using ocpp_v16::kStopNotStoredDescription;
using ocpp_v16::logged_read;

inline constexpr std::string_view kNotImplemented = "NotImplemented";
inline constexpr std::string_view kNotSupported = "NotSupported";
inline constexpr std::string_view kFormatViolation = "FormatViolation";
inline constexpr std::string_view kUnknownActionDescription = "Unknown action";
inline constexpr std::string_view kCentralSystemActionDescription = "Action is sent only by the central system";
inline constexpr std::string_view kUnsupportedStationActionDescription = "Action is not supported";

struct OcppV201HandlerState {
  std::string charge_point_id;
  std::shared_ptr<services::ChargePointService> service;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<application::events::EventBus> events;
  std::shared_ptr<services::DeviceReportStore> reports;
  async::TimerSource* timers = &async::steady_timers();

  [[nodiscard]] time::UtcDateTime now() const { return service->clock().now(); }
};
using StatePtr = std::shared_ptr<const OcppV201HandlerState>;

[[nodiscard]] inline CallReply format_violation(std::string description) {
  return CallErrorReply{std::string(kFormatViolation), std::move(description)};
}
[[nodiscard]] inline json::Value empty_object() { return json::Value(json::Object{}); }

// An EVSE id is never negative. A station message whose EVSE id is (at `member`, for
// example "evseId" or "evse.id") is unreadable, a FormatViolation like any other reading
// failure, instead of being turned into an unsigned connector number in the events:
// "evseId -1 is out of range (at least 0)".
[[nodiscard]] inline json::Error evse_id_out_of_range(std::int32_t evse_id, std::string_view member) {
  return json::Error::custom(std::string(member) + " " + std::to_string(evse_id) + " is out of range (at least 0)");
}
// `read` unless the EVSE id that `evse_of` finds in it is negative.
template <class Request, class EvseOf>
[[nodiscard]] json::Result<Request> refuse_negative_evse(json::Result<Request> read, EvseOf evse_of,
                                                         std::string_view member) {
  if (read) {
    const std::optional<std::int32_t> evse = evse_of(*read);
    if (evse && *evse < 0) return std::unexpected(evse_id_out_of_range(*evse, member));
  }
  return read;
}

}  // namespace radu::application::charging::handlers::ocpp_v201
