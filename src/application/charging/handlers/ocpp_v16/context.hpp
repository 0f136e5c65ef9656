#pragma once
// What every OCPP 1.6 action handler of one connection receives: the charge point id of
// the connection and the services shared by every 1.6 handler of the server run, and
// the reply shape of a handled call.
//
// A handler answers with a CALLRESULT payload, or with a CALLERROR (code and
// description) where OCPP-J requires one: "NotImplemented" for an unknown action,
// "NotSupported" for an action only the central system sends, "FormationViolation" for
// a payload that cannot be read, "InternalError" for a transaction message whose
// effect could not be stored (the station keeps such a message and sends it again).
//
// Thread safety: the context is immutable once built and shared read-only by pointer;
// the services it holds are safe for concurrent use. Ownership: shared pointers to the
// services of the run; `timers` (the billing retry waits) must outlive the context.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/json/error.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::string_view kNotImplemented = "NotImplemented";
inline constexpr std::string_view kNotSupported = "NotSupported";
inline constexpr std::string_view kFormationViolation = "FormationViolation";
inline constexpr std::string_view kInternalError = "InternalError";
// The description of the InternalError of a stop that the storage refused.
inline constexpr std::string_view kStopNotStoredDescription = "The transaction stop could not be stored";
inline constexpr std::string_view kUnknownActionDescription = "Unknown action";
inline constexpr std::string_view kCentralSystemActionDescription = "Action is sent only by the central system";

// The command transport as the 1.6 handling sees it: sending one central-system call and
// handing over the charge point's answers to calls the central system sent. The server
// run plugs in its command sender; safe for concurrent use.
class CommandChannel {
 public:
  virtual ~CommandChannel() = default;
  // Sends one CALL and waits for its answer; the error is the failure's display text.
  virtual boost::asio::awaitable<std::expected<json::Value, std::string>> send_command(std::string charge_point_id,
                                                                                       std::string action,
                                                                                       json::Value payload) = 0;
  virtual void handle_response(std::string_view charge_point_id, std::string_view message_id, json::Value payload) = 0;
  virtual void handle_error(std::string_view charge_point_id, std::string_view message_id, std::string error_code,
                            std::string error_description) = 0;
};

struct HandlerContext {
  std::string charge_point_id;
  std::shared_ptr<services::ChargePointService> service;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<application::events::EventBus> events;
  async::TimerSource* timers = &async::steady_timers();

  [[nodiscard]] time::UtcDateTime now() const { return service->clock().now(); }
};
using ContextPtr = std::shared_ptr<const HandlerContext>;

struct CallErrorReply {
  std::string code;
  std::string description;
  friend bool operator==(const CallErrorReply&, const CallErrorReply&) = default;
};

// A CALLRESULT payload or a CALLERROR.
using CallReply = std::variant<json::Value, CallErrorReply>;

[[nodiscard]] inline CallReply formation_violation(std::string description) {
  return CallErrorReply{std::string(kFormationViolation), std::move(description)};
}
[[nodiscard]] inline CallReply internal_error(std::string description) {
  return CallErrorReply{std::string(kInternalError), std::move(description)};
}
[[nodiscard]] inline json::Value empty_object() { return json::Value(json::Object{}); }

// Connectors are numbered in 32-bit signed integers everywhere behind the handlers; a
// request whose connectorId is above 2147483647 is unreadable (never wrapped to a
// negative number): this is its reader's error.
inline constexpr std::uint32_t kMaxConnectorId = 2147483647u;
[[nodiscard]] inline json::Error connector_id_out_of_range(std::uint32_t connector_id) {
  return json::Error::invalid_value(json::Value(json::Number(connector_id)), "a connector id of at most 2147483647");
}

// Reads a request that carries a `connector_id`, refusing a number beyond kMaxConnectorId.
template <class Request>
[[nodiscard]] json::Result<Request> read_connector_request(json::Value payload) {
  auto req = json::from_json<Request>(std::move(payload));
  if (req && req->connector_id > kMaxConnectorId) return std::unexpected(connector_id_out_of_range(req->connector_id));
  return req;
}

// `req` as it is; a request that did not read is logged at error level as `failure` under
// `target`, with the charge point's id and the reader's text (which the handler then sends
// as the FormationViolation's description). Shared by the 1.6 and 2.0.1 handlers.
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

}  // namespace radu::application::charging::handlers::ocpp_v16
