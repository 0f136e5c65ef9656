/*
 * Takes each text received from a station, reads it as an OCPP frame and gives back the answer
 * frame, or nothing when none is due. A CALL is looked up in the table's routes, run by its
 * handler and answered with a CALLRESULT or CALLERROR; results and errors from the station go to
 * the command channel instead. What differs between protocol versions, such as codes, log texts
 * and routes, comes from the table. The one state changed here is the flag that a BootNotification
 * was accepted.
 */
#include "application/charging/handlers/core/frame_handler.hpp"

#include <utility>

#include "shared/json/error.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/value.hpp"
#include "shared/log/log.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::handlers::core {

namespace {
// Names are compared exactly and the first match wins. The pointer leads into the table's own
// routes, so it is good only while these stay in place; null means no route.
const ActionRoute* route_of_action(const CallTable& table, std::string_view action) noexcept {
  for (const auto& route : table.routes) {
    if (route.action == action) return &route;
  }
  return nullptr;
}

// The code of an object payload that did not read, by what its reader met first.
std::string_view reading_error_code(const ReadingErrorCodes& codes, json::ErrorKind kind) noexcept {
  switch (kind) {
    case json::ErrorKind::occurrence: return codes.occurrence;
    case json::ErrorKind::wrong_type: return codes.type;
    case json::ErrorKind::not_allowed: return codes.property;
    // Falls to the return below, which also serves a kind that no case lists.
    case json::ErrorKind::not_json: break;
  }
  return codes.not_an_object;
}

constexpr std::string_view kBootNotificationAction = "BootNotification";

// A BootNotification's answer that accepts the station: a CALLRESULT {"status": "Accepted"}.
bool accepts_station(const CallReply& reply) {
  // Each step gives null when the shape does not fit, so a CALLERROR, a payload that is no object
  // and a missing status all count as not accepted, as does {"status": "Pending"}.
  const auto* payload = std::get_if<json::Value>(&reply);
  const auto* object = payload ? payload->if_object() : nullptr;
  const auto* status = object ? object->find("status") : nullptr;
  return status != nullptr && status->is_string() && status->as_string() == "Accepted";
}

// The CALLERROR frames of this handler are all built here, which keeps the length limit on
// descriptions in one place. The details member is an empty object.
std::string call_error_frame(std::string unique_id, std::string code, std::string description) {
  return types::OcppFrame(types::CallError{std::move(unique_id), std::move(code),
                                           cut_to_chars(std::move(description), kMaxErrorDescriptionChars),
                                           json::Value(json::Object{})})
      .to_json();
}

// The answer frame of the CALL `unique_id`: its CALLRESULT, or its CALLERROR.
std::string call_answer_frame(const std::string& unique_id, CallReply reply) {
  if (auto* payload = std::get_if<json::Value>(&reply)) {
    return types::OcppFrame(types::CallResult{unique_id, std::move(*payload)}).to_json();
  }
  auto& error = std::get<CallErrorReply>(reply);
  return call_error_frame(unique_id, std::move(error.code), std::move(error.description));
}

// The answer to a text that is no frame, for a table that answers such texts: see the
// header. `error` is the strict parser's.
std::optional<std::string> unreadable_frame_answer(std::string_view text, const types::OcppFrameError& error,
                                                   const UnreadableFrameCodes& codes) {
  // A table without a format code leaves such texts unanswered.
  if (codes.format.empty()) return std::nullopt;
  const std::string description = error.to_string();
  auto parsed = json::parse(text);
  const json::Array* items = parsed ? parsed->if_array() : nullptr;
  // Without a string in second place there is no message id to answer to, so a fixed one is used.
  // This covers text that is not JSON, a value that is no array, and a short array such as [2].
  if (!items || items->size() < 2 || !(*items)[1].is_string()) {
    return call_error_frame(std::string(kUnreadableMessageId), std::string(codes.format), description);
  }
  std::string unique_id = (*items)[1].as_string();
  // A first element that is no number gives an empty type text and ends at the last return. So
  // [2,"a1"] is answered with the format code, while [9,"a1"] and ["2","a1"] get the message type
  // code, each under the id a1.
  const json::Number* type = (*items)[0].if_number();
  const std::string_view type_text = type ? type->text() : std::string_view();
  if (type_text == "2") return call_error_frame(std::move(unique_id), std::string(codes.format), description);
  if (type_text == "3" || type_text == "4") return std::nullopt;  // an answer is never answered
  return call_error_frame(std::move(unique_id), std::string(codes.message_type), description);
}
}  // namespace

std::string cut_to_chars(std::string text, std::size_t max_chars) {
  // Counts UTF-8 characters, not bytes, and cuts only where a character begins, so none is split.
  // With a limit of 2, "aéb" (4 bytes) is cut at byte 3, where the third character starts, leaving
  // "aé". Text within the limit is returned whole.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // a byte that is no continuation byte begins a character
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > max_chars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

boost::asio::awaitable<std::optional<std::string>> FrameHandler::handle_message(std::string_view text) {
  // The text is parsed at once, but the returned awaitable keeps only a view of it, so the caller
  // must hold the text until the awaitable has finished.
  return FrameHandler::handle_frame(text, types::OcppFrame::parse(text));  // no second virtual call
}

boost::asio::awaitable<std::optional<std::string>> FrameHandler::handle_frame(
    std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> parsed) {
  const FrameTexts& texts = table_.texts;
  const std::string& cp = ctx_->charge_point_id;
  // The level is tested first because the joined text would otherwise be built for every frame,
  // even when the log drops it.
  if (log::enabled(log::Level::info, texts.target)) {
    log::info(texts.target, std::string(texts.received_raw) + types::loggable_frame(text), {{"charge_point_id", cp}});
  }
  // The error is copied now because parsed is moved into read_frame, while an answer to an
  // unreadable text still needs it.
  std::optional<types::OcppFrameError> strict_error;
  if (!parsed) strict_error = parsed.error();
  auto frame = read_frame(text, std::move(parsed), cp, table_.repair, texts.read);
  if (!frame) co_return unreadable_frame_answer(text, *strict_error, table_.unreadable);

  if (auto* call = frame->if_call()) {
    log::info(texts.target, texts.received_call, {{"charge_point_id", cp}, {"action", call->action}});
    // An action without a route is answered without reading its payload.
    const auto* route = route_of_action(table_, call->action);
    if (!route) co_return call_answer_frame(call->unique_id, table_.unrouted(*ctx_, call->action));
    // A payload that is no object is refused before its route runs: a record reader
    // would take an array member by member.
    if (!call->payload.is_object()) {
      log::warn(texts.target, kLogPayloadNotObject, {{"charge_point_id", cp}, {"action", call->action}});
      co_return call_error_frame(call->unique_id, std::string(table_.reading.not_an_object),
                                 json::Error::invalid_type(call->payload, "a JSON object").message());
    }
    // Only the payload is moved out; the call's id and action are still needed after the handler
    // returns.
    CallReply reply = co_await route->handler(ctx_, std::move(call->payload));
    // A handler that could not read its payload leaves the code empty, so it is filled in here,
    // before the answer frame is built.
    if (auto* error = std::get_if<CallErrorReply>(&reply); error && error->unreadable) {
      error->code = std::string(reading_error_code(table_.reading, *error->unreadable));
    }
    // Looked at before the reply is moved into the answer. Once set, the flag is not evaluated
    // again, so a later refused BootNotification does not clear it.
    if (!boot_accepted_ && call->action == kBootNotificationAction) boot_accepted_ = accepts_station(reply);
    co_return call_answer_frame(call->unique_id, std::move(reply));
  }
  if (auto* result = frame->if_call_result()) {
    log::info(texts.target, texts.received_call_result, {{"charge_point_id", cp}, {"message_id", result->unique_id}});
    // Without a command channel the result is logged and then dropped.
    if (ctx_->commands) ctx_->commands->handle_response(cp, result->unique_id, std::move(result->payload));
    co_return std::nullopt;
  }
  // CALL and CALLRESULT have returned above, so the frame is taken as a CALLERROR without a null
  // check.
  auto* error = frame->if_call_error();
  log::warn(texts.target, texts.received_call_error,
            {{"charge_point_id", cp}, {"message_id", error->unique_id}, {"error_code", error->error_code}});
  if (ctx_->commands) {
    ctx_->commands->handle_error(cp, error->unique_id, std::move(error->error_code),
                                 std::move(error->error_description));
  }
  co_return std::nullopt;
}

}  // namespace radu::application::charging::handlers::core
