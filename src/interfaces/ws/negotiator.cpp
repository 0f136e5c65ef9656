/*
 * Maps each OCPP version to its adapter and matches a client's subprotocol offer against a version
 * list. The matching is static and never consults the map, so the caller supplies the candidates
 * and then passes the chosen version on for a handler.
 */
#include "interfaces/ws/negotiator.hpp"

#include <algorithm>

#include "shared/encoding/trim.hpp"
#include "shared/log/log.hpp"

namespace radu::ws {

void ProtocolNegotiator::register_adapter(OcppVersion version, std::shared_ptr<ProtocolAdapter> adapter) {
  log::info(kNegotiatorLogTarget, kLogRegisteredAdapter, {{"version", display(version)}});
  adapters_[version] = std::move(adapter);
}

std::vector<OcppVersion> ProtocolNegotiator::supported_versions() const {
  std::vector<OcppVersion> out;
  for (const auto& [version, adapter] : adapters_) out.push_back(version);
  std::sort(out.begin(), out.end(), [](OcppVersion a, OcppVersion b) { return a > b; });
  return out;
}

// The outer loop runs over `supported`, so its order decides, not the client's: with tokens x then
// y supported, an offer of "y, x" yields x.
std::optional<OcppVersion> ProtocolNegotiator::negotiate(const std::vector<OcppVersion>& supported,
                                                         std::string_view requested) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = requested.find(',', start);
    pieces.push_back(encoding::trim(requested.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    // After a trailing comma `start` equals the size, which `substr` accepts, giving one last
    // empty piece.
    start = comma + 1;
  }
  for (OcppVersion version : supported) {
    const std::string_view token = subprotocol_token(version);
    for (std::string_view piece : pieces) {
      if (!piece.empty() && piece == token) return version;
    }
  }
  return std::nullopt;
}

std::unique_ptr<OcppMessageHandler> ProtocolNegotiator::create_handler(OcppVersion version,
                                                                       std::string charge_point_id) const {
  auto it = adapters_.find(version);
  // A null adapter stored under the version also ends here, before the dereference.
  if (it == adapters_.end() || !it->second) return nullptr;
  return it->second->create_handler(std::move(charge_point_id));
}

}  // namespace radu::ws
