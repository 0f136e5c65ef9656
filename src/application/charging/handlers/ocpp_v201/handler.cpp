#include "application/charging/handlers/ocpp_v201/handler.hpp"

#include <utility>

#include "application/charging/handlers/ocpp_v201/dispatch.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

std::optional<types::OcppFrame> sanitize_ocpp201_message(std::string_view text) {
  return core::repair_frame(text, kCallTable.repair);
}

OcppV201Handler::OcppV201Handler(ContextPtr ctx) : core::FrameHandler(std::move(ctx), kCallTable) {}

}  // namespace radu::application::charging::handlers::ocpp_v201
