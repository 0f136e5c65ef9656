#pragma once
// What the WebSocket upgrade request of a charge point tells the connection: its id (from
// the path), its OCPP version (from the offered subprotocols) and its Authorization
// header; plus the reader of Basic credentials and the Close-reason limit.
//
// Pure functions over texts; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/ws/protocol.hpp"

namespace radu::ws {

inline constexpr std::string_view kHandshakeLogTarget = "kovalta_radu::interfaces::ws::ocpp_server";
// The longest reason a Close frame can carry (125 bytes of payload less the code).
inline constexpr std::size_t kMaxCloseReasonBytes = 123;

// The upgrade request, as far as the handshake reads it.
struct UpgradeRequest {
  std::string target;                               // the request target, query included
  std::optional<std::string> subprotocol_header;    // Sec-WebSocket-Protocol, raw
  std::optional<std::string> authorization_header;  // Authorization, raw
};

struct HandshakeInfo {
  std::string charge_point_id;
  std::optional<OcppVersion> ocpp_version;
  std::optional<std::string> authorization_header;
  // The token to put into the answer's Sec-WebSocket-Protocol header, when one was chosen.
  std::optional<std::string> subprotocol;
};

// Chooses the version and takes the id and the Authorization header, logging as it goes.
// `peer` is the peer's "address:port" text, `peer_port` its port.
HandshakeInfo negotiate_handshake(const UpgradeRequest& request, std::string_view peer, std::uint16_t peer_port,
                                  const std::vector<OcppVersion>& supported);

// "/ocpp/CP1" and "/CP1" give "CP1"; "/ocpp/CP1/x" gives "CP1/x"; "/a/b", "/" give none.
std::optional<std::string> extract_charge_point_id(std::string_view path);

// Whether an id taken from the path can name a charge point: valid UTF-8 without a
// control character (U+0000 to U+001F, U+007F, U+0080 to U+009F). Every such id is used
// as the path gives it; an upgrade with any other id is refused (400), since the id goes
// into every answer, event and log line about the station.
[[nodiscard]] bool is_usable_charge_point_id(std::string_view id) noexcept;
inline constexpr std::string_view kUnusableIdText = "Charge point id is not valid UTF-8 or holds a control character";

// "Basic " + base64(user:password), canonical padding, UTF-8; none when malformed.
std::optional<std::pair<std::string, std::string>> parse_basic_auth(std::string_view header);

// `text` cut to at most 123 bytes without splitting a UTF-8 sequence.
std::string close_reason(std::string_view text);

}  // namespace radu::ws
