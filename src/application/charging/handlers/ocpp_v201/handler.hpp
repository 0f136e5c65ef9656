#pragma once
// OcppV201Handler: the message handler of one OCPP 2.0.1 connection.
//
// For each received text: parse it as an OCPP-J frame, or, when that fails, repair the
// known defects of short CALLRESULT / CALLERROR arrays (sanitize_ocpp201_message) and
// parse again; a text that still fails gets no answer. A CALL goes to the call dispatch
// and is answered with a CALLRESULT, or a CALLERROR where OCPP-J requires one; a
// CALLRESULT or CALLERROR goes to the command channel and is answered with nothing.
// Logged frames are masked and bounded (the 1.6 handling's frame_log).
//
// sanitize_ocpp201_message: a JSON array with an unsigned message type; type 3 gets {}
// appended up to 3 elements and a null payload becomes {}; type 4 with 2 elements gets
// "NotImplemented" (WARN "V201 sanitizer: CallError missing errorCode for <id>,
// defaulting to NotImplemented"), with 3 the empty text, with 4 the empty object; the
// result is parsed again.
//
// Thread safety: one handler per connection, used by its reader only; the shared state
// is read-only. Ownership: holds the state by shared pointer.
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/handlers/ocpp_v201/context.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

inline constexpr std::string_view kHandlerTarget = "kovalta_radu::application::charging::handlers::ocpp_v201_handler";

[[nodiscard]] std::optional<types::OcppFrame> sanitize_ocpp201_message(std::string_view text);

class OcppV201Handler {
 public:
  explicit OcppV201Handler(StatePtr state) : state_(std::move(state)) {}

  boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text);
  // The same for a text the connection has already read (`parsed`: the strict parser's
  // result), so it is not read again.
  boost::asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> parsed);
  [[nodiscard]] std::string_view charge_point_id() const noexcept { return state_->charge_point_id; }
  [[nodiscard]] const StatePtr& state() const noexcept { return state_; }

 private:
  StatePtr state_;
};

}  // namespace radu::application::charging::handlers::ocpp_v201
