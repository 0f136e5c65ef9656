/*
 * Ties the shared frame repair and frame handling to the 1.6 call table, so the free function and
 * the connection handler use the same repair rules.
 */
#include "application/charging/handlers/ocpp_v16/handler.hpp"

#include <utility>

#include "application/charging/handlers/ocpp_v16/dispatch.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

std::optional<types::OcppFrame> sanitize_ocpp16_message(std::string_view text) {
  return core::repair_frame(text, kCallTable.repair);
}

OcppV16Handler::OcppV16Handler(ContextPtr ctx) : core::FrameHandler(std::move(ctx), kCallTable) {}

}  // namespace radu::application::charging::handlers::ocpp_v16
