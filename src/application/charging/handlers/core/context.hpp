#pragma once
// What every OCPP action handler of one connection receives, in both versions: the
// charge point id of the connection and the services shared by every handler of the
// server run; and the reply shape of a handled call.
//
// A handler answers with a CALLRESULT payload, or with a CALLERROR (code and
// description) where OCPP-J requires one: "NotImplemented" for an unknown action,
// "NotSupported" for an action only the central system sends, the version's reading
// error for a payload that cannot be read (unreadable_payload: the frame handler picks the
// version's code for the reader's kind of fault), "InternalError" for a transaction message
// whose effect could not be stored (the station keeps such a message and sends it again).
//
// Thread safety: the context is immutable once built and shared read-only by pointer;
// the services it holds are safe for concurrent use. Ownership: shared pointers to the
// services of the run; `timers` (the billing retry waits) must outlive the context.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "application/charging/handlers/core/command_channel.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/json/error.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::core {

inline constexpr std::string_view kNotImplemented = "NotImplemented";
inline constexpr std::string_view kNotSupported = "NotSupported";
inline constexpr std::string_view kInternalError = "InternalError";
inline constexpr std::string_view kUnknownActionDescription = "Unknown action";
inline constexpr std::string_view kCentralSystemActionDescription = "Action is sent only by the central system";

struct HandlerContext {
  std::string charge_point_id;
  std::shared_ptr<services::ChargePointService> service;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<application::events::EventBus> events;
  // The device reports of 2.0.1 stations; none for a 1.6 connection.
  std::shared_ptr<services::DeviceReportStore> reports;
  async::TimerSource* timers = &async::steady_timers();

  [[nodiscard]] time::UtcDateTime now() const { return service->clock().now(); }
};
using ContextPtr = std::shared_ptr<const HandlerContext>;

// One connection's context: the run's services that an adapter keeps in `shared` (its
// charge point id left empty), with the connection's charge point id.
[[nodiscard]] inline std::shared_ptr<HandlerContext> connection_context(const HandlerContext& shared,
                                                                        std::string charge_point_id) {
  auto ctx = std::make_shared<HandlerContext>(shared);
  ctx->charge_point_id = std::move(charge_point_id);
  return ctx;
}

struct CallErrorReply {
  CallErrorReply(std::string error_code, std::string error_description,
                 std::optional<json::ErrorKind> unreadable_kind = std::nullopt)
      : code(std::move(error_code)), description(std::move(error_description)), unreadable(unreadable_kind) {}

  std::string code;
  std::string description;
  // Set for a payload its reader refused: the reader's kind of fault, which the frame
  // handler turns into the version's code (`code` is left empty until then).
  std::optional<json::ErrorKind> unreadable;
  friend bool operator==(const CallErrorReply&, const CallErrorReply&) = default;
};

// A CALLRESULT payload or a CALLERROR.
using CallReply = std::variant<json::Value, CallErrorReply>;

[[nodiscard]] inline CallReply internal_error(std::string description) {
  return CallErrorReply{std::string(kInternalError), std::move(description)};
}
// The answer to a payload that its reader refused, with the reader's text.
[[nodiscard]] inline CallReply unreadable_payload(const json::Error& error) {
  return CallErrorReply{{}, error.message(), error.kind()};
}
[[nodiscard]] inline json::Value empty_object() { return json::Value(json::Object{}); }

// `req` as it is; a request that did not read is logged at error level as `failure` under
// `target`, with the charge point's id and the reader's text (which the handler then sends
// as the reading error's description).
template <class Request>
[[nodiscard]] json::Result<Request> logged_read(json::Result<Request> req, std::string_view target,
                                                std::string_view failure, const std::string& charge_point_id) {
  if (!req) log::error(target, failure, {{"charge_point_id", charge_point_id}, {"error", req.error().message()}});
  return req;
}

// An ID tag's stored status text as the reply status `Status` of either version: the names
// both versions share, exactly (letter case included); any other text, and no text, is
// Invalid.
template <class Status>
[[nodiscard]] Status tag_reply_status(const std::optional<std::string>& text) {
  if (!text) return Status::Invalid;
  if (*text == "Accepted") return Status::Accepted;
  if (*text == "Blocked") return Status::Blocked;
  if (*text == "Expired") return Status::Expired;
  if (*text == "ConcurrentTx") return Status::ConcurrentTx;
  return Status::Invalid;
}

// The names each version's handlers use unqualified: a version's context header brings
// them into its namespace with one using-directive, so the list is kept here once.
namespace shared_names {
using core::CallErrorReply;
using core::CallReply;
using core::CommandChannel;
using core::ContextPtr;
using core::empty_object;
using core::HandlerContext;
using core::internal_error;
using core::kCentralSystemActionDescription;
using core::kInternalError;
using core::kNotImplemented;
using core::kNotSupported;
using core::kUnknownActionDescription;
using core::logged_read;
using core::tag_reply_status;
using core::unreadable_payload;
}  // namespace shared_names

}  // namespace radu::application::charging::handlers::core
