#pragma once
// OcppV201Handler: the message handler of one OCPP 2.0.1 connection, the shared frame
// handling (core/frame_handler.hpp) over the 2.0.1 call table (dispatch.hpp).
//
// sanitize_ocpp201_message: a JSON array with an unsigned message type; type 3 gets {}
// appended up to 3 elements and a null payload becomes {}; type 4 with 2 elements gets
// an empty code (WARN "V201 sanitizer: CallError missing errorCode for <id>,
// passed on without a code"), with 3 the empty text, with 4 the empty object; the
// result is parsed again.
//
// Thread safety: one handler per connection, used by its reader only; the shared context
// is read-only. Ownership: holds the context by shared pointer.
#include <optional>
#include <string_view>

#include "application/charging/handlers/core/frame_handler.hpp"
#include "application/charging/handlers/ocpp_v201/context.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

inline constexpr std::string_view kHandlerTarget = "kovalta_radu::application::charging::handlers::ocpp_v201_handler";

[[nodiscard]] std::optional<types::OcppFrame> sanitize_ocpp201_message(std::string_view text);

class OcppV201Handler final : public core::FrameHandler {
 public:
  // The connection's life is told to the device report store (its reports are dropped
  // some time after the station's last connection ends).
  explicit OcppV201Handler(ContextPtr ctx);
  ~OcppV201Handler() override;
  OcppV201Handler(const OcppV201Handler&) = delete;
  OcppV201Handler& operator=(const OcppV201Handler&) = delete;
};

}  // namespace radu::application::charging::handlers::ocpp_v201
