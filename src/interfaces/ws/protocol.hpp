#pragma once
// The per-version pieces of the OCPP endpoint as the connection server names them: the
// handler of one connection and the per-version factory that builds it (declared with
// the message handling, application/charging/handlers/protocol.hpp, which implements
// them), and the WebSocket forms of a version.
#include <string>
#include <string_view>

#include "application/charging/handlers/protocol.hpp"
#include "domain/charge_point/model.hpp"

namespace radu::ws {

using application::charging::handlers::OcppMessageHandler;
using application::charging::handlers::ProtocolAdapter;
using domain::OcppVersion;

// The WebSocket subprotocol token of a version: "ocpp1.6", "ocpp2.0.1", "ocpp2.1".
constexpr std::string_view subprotocol_token(OcppVersion v) noexcept {
  switch (v) {
    case OcppVersion::V16: return "ocpp1.6";
    case OcppVersion::V201: return "ocpp2.0.1";
    case OcppVersion::V21: return "ocpp2.1";
  }
  return "ocpp1.6";
}

// "OCPP " + the short form.
inline std::string display(OcppVersion v) { return std::string(domain::display_name(v)); }

}  // namespace radu::ws
