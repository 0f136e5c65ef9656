#include "application/charging/handlers/ocpp_v201/handler.hpp"

#include <utility>

#include "application/charging/handlers/frame_repair.hpp"
#include "shared/types/frame_log.hpp"
#include "application/charging/handlers/ocpp_v201/dispatch.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
using types::loggable_frame;

constexpr std::string_view kReceivedRaw = "V201 received raw message: ";
constexpr std::string_view kStandardFailed = "V201 standard parser failed, trying fallback sanitizer...";
constexpr std::string_view kStillFailed = "V201 failed to parse OCPP message even after sanitization";
constexpr std::string_view kFallbackOk = "V201 fallback parser succeeded";
constexpr std::string_view kSanitizerMissingCode = "V201 sanitizer: CallError missing errorCode for ";
constexpr std::string_view kReceivedCall = "V201 received Call";
constexpr std::string_view kReceivedCallResult = "V201 received CallResult";
constexpr std::string_view kReceivedCallError = "V201 received CallError";

}  // namespace

std::optional<types::OcppFrame> sanitize_ocpp201_message(std::string_view text) {
  return repair_frame(text, FrameRepairRules{kHandlerTarget, kSanitizerMissingCode, true});
}

boost::asio::awaitable<std::optional<std::string>> OcppV201Handler::handle_message(std::string_view text) {
  return handle_frame(text, types::OcppFrame::parse(text));
}

boost::asio::awaitable<std::optional<std::string>> OcppV201Handler::handle_frame(
    std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> parsed) {
  const std::string& cp = state_->charge_point_id;
  if (log::enabled(log::Level::info, kHandlerTarget)) {
    log::info(kHandlerTarget, std::string(kReceivedRaw) + loggable_frame(text), {{"charge_point_id", cp}});
  }
  auto frame = read_frame(text, std::move(parsed), cp, FrameRepairRules{kHandlerTarget, kSanitizerMissingCode, true},
                          FrameReadTexts{kStandardFailed, kStillFailed, kFallbackOk});
  if (!frame) co_return std::nullopt;

  if (auto* call = frame->if_call()) {
    log::info(kHandlerTarget, kReceivedCall, {{"charge_point_id", cp}, {"action", call->action}});
    auto reply = co_await dispatch_ocpp201_call(state_, call->action, std::move(call->payload));
    if (auto* payload = std::get_if<json::Value>(&reply)) {
      co_return types::OcppFrame(types::CallResult{call->unique_id, std::move(*payload)}).to_json();
    }
    auto& error = std::get<CallErrorReply>(reply);
    co_return types::OcppFrame(types::CallError{call->unique_id, std::move(error.code), std::move(error.description),
                                                json::Value(json::Object{})})
        .to_json();
  }
  if (auto* result = frame->if_call_result()) {
    log::info(kHandlerTarget, kReceivedCallResult, {{"charge_point_id", cp}, {"message_id", result->unique_id}});
    if (state_->commands) state_->commands->handle_response(cp, result->unique_id, std::move(result->payload));
    co_return std::nullopt;
  }
  auto* error = frame->if_call_error();
  log::warn(kHandlerTarget, kReceivedCallError,
            {{"charge_point_id", cp}, {"message_id", error->unique_id}, {"error_code", error->error_code}});
  if (state_->commands) {
    state_->commands->handle_error(cp, error->unique_id, std::move(error->error_code),
                                   std::move(error->error_description));
  }
  co_return std::nullopt;
}

}  // namespace radu::application::charging::handlers::ocpp_v201
