#pragma once
// The registry of protocol adapters and the choice of a connection's OCPP version from
// the subprotocols it offers.
//
// Filled at start-up (`register_adapter`), then only read: once the server runs, every
// connection task reads it at once without a lock. Registering while connections are
// being served is not supported.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/ws/protocol.hpp"

namespace radu::ws {

inline constexpr std::string_view kNegotiatorLogTarget = "kovalta_radu::interfaces::ws::negotiator";
inline constexpr std::string_view kLogRegisteredAdapter = "Registered protocol adapter";

class ProtocolNegotiator {
 public:
  // Stores the adapter under `version`, replacing an earlier one; logs one INFO line.
  void register_adapter(OcppVersion version, std::shared_ptr<ProtocolAdapter> adapter);

  // The versions with an adapter, highest first.
  [[nodiscard]] std::vector<OcppVersion> supported_versions() const;

  // The first of `supported` (in its order) whose token is one of the comma-separated
  // pieces of `requested` with SP and HTAB trimmed (a header value holds no other white
  // space), compared exactly; none when nothing matches.
  [[nodiscard]] static std::optional<OcppVersion> negotiate(const std::vector<OcppVersion>& supported,
                                                            std::string_view requested);

  // A new handler from the version's adapter; none when no adapter is registered for it.
  [[nodiscard]] std::unique_ptr<OcppMessageHandler> create_handler(OcppVersion version,
                                                                   std::string charge_point_id) const;

 private:
  std::map<OcppVersion, std::shared_ptr<ProtocolAdapter>> adapters_;
};

}  // namespace radu::ws
