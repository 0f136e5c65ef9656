/*
 * Ties the shared frame handling to the 2.0.1 call table and keeps the report store, when there is
 * one, told of the station's connection for the handler's lifetime.
 */
#include "application/charging/handlers/ocpp_v201/handler.hpp"

#include <utility>

#include "application/charging/handlers/ocpp_v201/dispatch.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

std::optional<types::OcppFrame> sanitize_ocpp201_message(std::string_view text) {
  return core::repair_frame(text, kCallTable.repair);
}

OcppV201Handler::OcppV201Handler(ContextPtr ctx) : core::FrameHandler(std::move(ctx), kCallTable) {
  if (context()->reports) context()->reports->station_connected(context()->charge_point_id);
}

// The context is still usable here, because the base class is destroyed after this body.
OcppV201Handler::~OcppV201Handler() {
  if (context()->reports) context()->reports->station_disconnected(context()->charge_point_id);
}

}  // namespace radu::application::charging::handlers::ocpp_v201
