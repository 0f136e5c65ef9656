#pragma once
// OcppV16Handler: the message handler of one OCPP 1.6 connection, the shared frame
// handling (core/frame_handler.hpp) over the 1.6 call table (dispatch.hpp).
//
// sanitize_ocpp16_message: a JSON array with an unsigned message type; type 3 gets {}
// appended up to 3 elements; type 4 with 2 elements gets an empty code (WARN
// "Sanitizer: CallError missing errorCode for <id>, passed on without a code"), with 3
// the empty text, with 4 the empty object; the result is parsed again.
//
// Thread safety: one handler per connection, used by its reader only; the shared context
// is read-only. Ownership: holds the context by shared pointer.

#include <optional>
#include <string_view>

#include "application/charging/handlers/core/frame_handler.hpp"
#include "application/charging/handlers/ocpp_v16/context.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::string_view kHandlerTarget = "kovalta_radu::application::charging::handlers::ocpp_v16_handler";

[[nodiscard]] std::optional<types::OcppFrame> sanitize_ocpp16_message(std::string_view text);

class OcppV16Handler final : public core::FrameHandler {
 public:
  explicit OcppV16Handler(ContextPtr ctx);
};

}  // namespace radu::application::charging::handlers::ocpp_v16
