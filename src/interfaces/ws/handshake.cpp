/*
 * Turns the target and headers of an upgrade request into a version, an id and an optional token,
 * touching no socket and keeping no state. negotiate_handshake cuts the query off, discards
 * unreadable headers, picks the version and then derives the id, falling back at each step instead
 * of refusing the request. It calls neither is_usable_charge_point_id nor parse_basic_auth, so
 * judging the id and decoding the credentials stay with the caller.
 */
#include "interfaces/ws/handshake.hpp"

#include "interfaces/ws/negotiator.hpp"
#include "shared/encoding/encoding.hpp"
#include "shared/encoding/trim.hpp"
#include "shared/log/log.hpp"
#include "shared/encoding/text_cap.hpp"
#include "shared/encoding/utf8.hpp"

namespace radu::ws {

namespace {

// Visible ASCII and tab only; anything else makes the header count as absent.
bool is_header_text(std::string_view s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string> header_text(const std::optional<std::string>& raw) {
  if (!raw || !is_header_text(*raw)) return std::nullopt;
  return raw;
}

}  // namespace

std::optional<std::string> extract_charge_point_id(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.starts_with("ocpp/")) {
    std::string_view rest = path.substr(5);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // With nothing after the prefix, control falls through to the single-segment rule: "/ocpp/"
    // still holds a slash and gives none, while "/ocpp" never matched the prefix and gives the id
    // "ocpp".
    if (!rest.empty()) return std::string(rest);
  }
  if (path.empty() || path.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

bool is_usable_charge_point_id(std::string_view id) noexcept {
  // The scan below relies on this check: in valid UTF-8 the byte C2 can only be a lead byte, so
  // one look at the byte after it is enough. An empty id passes.
  if (!encoding::is_valid_utf8(id)) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F
    if (c == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F) return false;
  }
  return true;
}

std::optional<std::pair<std::string, std::string>> parse_basic_auth(std::string_view header) {
  if (!header.starts_with("Basic ")) return std::nullopt;
  const std::string_view rest = encoding::trim(header.substr(6));
  auto decoded = encoding::base64_decode(rest);
  if (!decoded || !encoding::is_valid_utf8(*decoded)) return std::nullopt;
  // Splitting at the first colon leaves later ones in the password: "user:a:b" gives "user" and
  // "a:b".
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::pair{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string close_reason(std::string_view text) {
  if (text.size() <= kMaxCloseReasonBytes) return std::string(text);
  // text[end] is the first byte dropped, and it exists because the text is longer than the limit.
  // If a two-byte character sits at 122 and 123, end steps back to 122 and the whole character
  // goes.
  std::size_t end = kMaxCloseReasonBytes;
  // back off continuation bytes so the cut falls on a character boundary
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

HandshakeInfo negotiate_handshake(const UpgradeRequest& request, std::string_view peer, std::uint16_t peer_port,
                                  const std::vector<OcppVersion>& supported) {
  HandshakeInfo info;
  std::string_view path = request.target;
  if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (path.empty()) path = "/";
  log::info(kHandshakeLogTarget,
            "WebSocket handshake from: " + std::string(peer) + ", path: " + encoding::capped_text(path));

  // A header that is missing and one that was discarded both become empty here, so both count as
  // no offer and may end at V16 below.
  const std::string requested = header_text(request.subprotocol_header).value_or(std::string());
  log::info(kHandshakeLogTarget, "Requested subprotocols: " + encoding::capped_text(requested));
  info.authorization_header = header_text(request.authorization_header);

  if (auto chosen = ProtocolNegotiator::negotiate(supported, requested)) {
    info.subprotocol = std::string(subprotocol_token(*chosen));
    log::info(kHandshakeLogTarget, display(*chosen) + " subprotocol accepted");
    info.ocpp_version = *chosen;
  } else if (requested.empty()) {
    info.ocpp_version = OcppVersion::V16;
  } else {
    log::warn(kHandshakeLogTarget,
              "No mutually supported OCPP subprotocol, requested: " + encoding::capped_text(requested));
    if (!supported.empty()) {
      // info.subprotocol stays unset on this path, so the version is assumed without a token to
      // answer with. If nothing is supported, the version stays unset too.
      info.ocpp_version = supported.back();
      log::warn(kHandshakeLogTarget, "Falling back to " + display(supported.back()) + " (no subprotocol negotiated)");
    }
  }
  // A path without an id still gets one: "/a/b" from port 50123 becomes "CP_50123".
  info.charge_point_id = extract_charge_point_id(path).value_or("CP_" + std::to_string(peer_port));
  return info;
}

}  // namespace radu::ws
