#pragma once
// OcppV16Handler: the message handler of one OCPP 1.6 connection.
//
// For each received text: parse it as an OCPP-J frame, or, when that fails, repair the
// known defects of short CALLRESULT / CALLERROR arrays (sanitize_ocpp16_message) and
// parse again; a text that still fails gets no answer. A CALL goes to the call dispatch
// and is answered with a CALLRESULT, or a CALLERROR where OCPP-J requires one; a
// CALLRESULT or CALLERROR goes to the command channel and is answered with nothing.
// Logged frames are masked and bounded (shared/types/frame_log.hpp).
//
// sanitize_ocpp16_message: a JSON array with an unsigned message type; type 3 gets {}
// appended up to 3 elements; type 4 with 2 elements gets "NotImplemented" (WARN
// "Sanitizer: CallError missing errorCode for <id>, defaulting to NotImplemented"), with 3
// the empty text, with 4 the empty object; the result is parsed again.
//
// Thread safety: one handler per connection, used by its reader only; the shared context
// is read-only. Ownership: holds the context by shared pointer.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/handlers/ocpp_v16/context.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::string_view kHandlerTarget = "kovalta_radu::application::charging::handlers::ocpp_v16_handler";

[[nodiscard]] std::optional<types::OcppFrame> sanitize_ocpp16_message(std::string_view text);

class OcppV16Handler {
 public:
  explicit OcppV16Handler(ContextPtr ctx) : ctx_(std::move(ctx)) {}

  boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text);
  // The same for a text the connection has already read (`parsed`: the strict parser's
  // result), so it is not read again.
  boost::asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> parsed);
  [[nodiscard]] std::string_view charge_point_id() const noexcept { return ctx_->charge_point_id; }
  [[nodiscard]] const ContextPtr& context() const noexcept { return ctx_; }

 private:
  ContextPtr ctx_;
};

}  // namespace radu::application::charging::handlers::ocpp_v16
