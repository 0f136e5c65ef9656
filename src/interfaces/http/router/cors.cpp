// The CORS layer's policy and headers (contract: cors.hpp).
#include "interfaces/http/router/cors.hpp"

#include <boost/beast/http/field.hpp>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/router/log_target.hpp"
#include "shared/encoding/trim.hpp"
#include "shared/log/log.hpp"

namespace radu::http {

namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kCorsAnyText =
    "⚠️  CORS: allowing ANY origin (dev mode). Set [cors].allowed_origins for production.";
constexpr std::string_view kCorsListPrefix = "🔒 CORS: allowed origins: ";
constexpr std::string_view kVaryValue = "origin, access-control-request-method, access-control-request-headers";

// Bytes are read as unsigned, so those from 128 up pass, and so does a tab (9): "a\tb" gives
// false, "a\nb" gives true.
bool has_control_char(std::string_view s) {
  for (unsigned char c : s) {
    if ((c <= 8) || (c >= 10 && c <= 31) || c == 127) return true;
  }
  return false;
}

}  // namespace

// The policy starts out admitting any origin, so the early return hands it back unchanged. One "*"
// anywhere in the list outweighs every named origin beside it.
CorsPolicy CorsPolicy::from_settings(const std::vector<std::string>& allowed_origins) {
  CorsPolicy policy;
  bool any = allowed_origins.empty();
  for (const auto& o : allowed_origins) {
    if (encoding::trim(o) == "*") any = true;
  }
  if (any) {
    log::info(kHttpLogTarget, kCorsAnyText);
    return policy;
  }
  // Cleared before the entries are filtered, so a list whose entries are all dropped admits no
  // origin instead of falling back to any.
  policy.any_origin = false;
  std::string listed = "[";
  for (std::size_t i = 0; i < allowed_origins.size(); ++i) {
    if (i > 0) listed += ", ";
    listed += '"';
    listed += allowed_origins[i];
    listed += '"';
    if (!has_control_char(allowed_origins[i])) policy.origins.push_back(allowed_origins[i]);
  }
  listed += ']';
  log::info(kHttpLogTarget, std::string(kCorsListPrefix) + listed);
  return policy;
}

// No normalisation takes place: an origin that differs from its entry in letter case or by a
// trailing slash is not admitted.
bool CorsPolicy::admits(std::string_view origin) const {
  if (any_origin) return true;
  for (const auto& o : origins) {
    if (o == origin) return true;
  }
  return false;
}

Response cors_preflight_response() {
  Response response = empty_response(bhttp::status::ok);
  response.set(bhttp::field::access_control_allow_methods, "*");
  response.set(bhttp::field::access_control_allow_headers, "*");
  return response;
}

// An origin that is not admitted gets no allow-origin header, yet "vary" is still written, because
// a shared cache must keep answers to different origins apart.
void add_cors_headers(Response& response, const CorsPolicy& cors, std::string_view origin) {
  if (cors.any_origin) {
    response.set(bhttp::field::access_control_allow_origin, "*");
  } else if (!origin.empty() && cors.admits(origin)) {
    response.set(bhttp::field::access_control_allow_origin, origin);
  }
  // After any "vary" of the route's own (the encoding of the /docs/ files).
  if (const auto own = response.find(bhttp::field::vary); own != response.end()) {
    // The joined text is built before set() replaces the field that own points into. A route's
    // "accept-encoding" ends up last, after the three request headers. Calling this twice on one
    // response would repeat those three.
    response.set(bhttp::field::vary, std::string(kVaryValue) + ", " + std::string(own->value()));
  } else {
    response.set(bhttp::field::vary, kVaryValue);
  }
}

}  // namespace radu::http
