#pragma once
// FrameHandler: the message handler of one OCPP connection, the same for both versions
// over the version's call table (its actions and their handlers, the answer to an action
// without one) and its texts.
//
// For each received text: parse it as an OCPP-J frame, or, when that fails, repair the
// known defects of short CALLRESULT / CALLERROR arrays (core/frame_repair.hpp, with the
// version's repair rules) and parse again. A text that still fails gets no answer, unless
// the table answers unreadable frames (`unreadable`): then a frame whose message id cannot
// be read gets a CALLERROR with id "-1" and the format code, one with a readable id and an
// unknown message type the message-type code, a malformed CALL the format code under its
// id; a malformed CALLRESULT or CALLERROR is never answered. A CALL goes to the handler
// its action names exactly (letter case included), or to the table's `unrouted` answer,
// and is answered with a CALLRESULT, or a CALLERROR where OCPP-J requires one. A payload
// that is no JSON object never reaches a route: it gets the table's not-an-object code,
// whatever its shape (an array is not read as a record); a payload its route could not
// read gets the table's code for what was wrong with it. Every CALLERROR description is
// cut to kMaxErrorDescriptionChars characters on a character boundary. A CALLRESULT or
// CALLERROR goes to the command channel and is answered with nothing. Logged frames are
// masked and bounded (shared/types/frame_log.hpp).
//
// Thread safety: one handler per connection, awaited by its reader only (one frame at a
// time); the context is read-only and the tables are constants. Ownership: holds the
// context by shared pointer and refers to a table of static storage.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/handlers/core/context.hpp"
#include "application/charging/handlers/core/frame_repair.hpp"
#include "application/charging/handlers/protocol.hpp"
#include "domain/charge_point/model.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers::core {

// One action a station sends and its handler, taking the context and the CALL's payload.
using ActionHandler = boost::asio::awaitable<CallReply> (*)(ContextPtr, json::Value);
struct ActionRoute {
  std::string_view action;
  ActionHandler handler;
};

// The log lines of a version's frame handling (target and messages).
struct FrameTexts {
  std::string_view target;
  std::string_view received_raw;  // followed by the masked frame
  std::string_view received_call;
  std::string_view received_call_result;
  std::string_view received_call_error;
  FrameReadTexts read;
};

// A version's CALLERROR codes for a payload that cannot be read: one that is not a JSON
// object, and, for a readable one, a required member missing, a member of the wrong JSON
// type, a value its type does not allow.
struct ReadingErrorCodes {
  std::string_view not_an_object;
  std::string_view occurrence;
  std::string_view type;
  std::string_view property;
};

// How a version answers a text that is no frame (see the file comment); codes empty: it
// is not answered.
struct UnreadableFrameCodes {
  std::string_view format;
  std::string_view message_type;
};

// The longest CALLERROR description written, in characters (OCPP-J's limit).
inline constexpr std::size_t kMaxErrorDescriptionChars = 255;
// The message id of a CALLERROR answering a frame whose own id could not be read.
inline constexpr std::string_view kUnreadableMessageId = "-1";
// The log line of a CALL whose payload is no JSON object (its route is not run).
inline constexpr std::string_view kLogPayloadNotObject = "Payload is not a JSON object";

// `text` cut to at most `max_chars` UTF-8 characters, never inside one.
[[nodiscard]] std::string cut_to_chars(std::string text, std::size_t max_chars);

// What makes the handling one version's.
struct CallTable {
  domain::OcppVersion version;
  std::span<const ActionRoute> routes;
  // The answer to an action without a route (its payload is not read); logs its line.
  CallReply (*unrouted)(const HandlerContext& ctx, std::string_view action);
  FrameRepairRules repair;
  FrameTexts texts;
  ReadingErrorCodes reading;
  UnreadableFrameCodes unreadable{};
};

class FrameHandler : public OcppMessageHandler {
 public:
  FrameHandler(ContextPtr ctx, const CallTable& table) : ctx_(std::move(ctx)), table_(table) {}

  boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) override;
  // The same for a text the connection has already read (`parsed`: the strict parser's
  // result), so it is not read again.
  boost::asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> parsed) override;
  domain::OcppVersion version() const override { return table_.version; }
  std::string_view charge_point_id() const override { return ctx_->charge_point_id; }
  // Set once a BootNotification has been answered with status Accepted.
  bool boot_accepted() const override { return boot_accepted_; }
  [[nodiscard]] const ContextPtr& context() const noexcept { return ctx_; }

 private:
  ContextPtr ctx_;
  const CallTable& table_;
  bool boot_accepted_ = false;
};

}  // namespace radu::application::charging::handlers::core
