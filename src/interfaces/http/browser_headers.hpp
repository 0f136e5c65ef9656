#pragma once
// The headers every HTTP answer of the REST listener carries for browsers: the page, the
// API document, each API answer and the listener's own refusals alike.
//
//   X-Content-Type-Options: nosniff              a body is read as its Content-Type only
//   X-Frame-Options: DENY                        never shown inside another page's frame
//   Content-Security-Policy: frame-ancestors 'none'   (the same, for current browsers)
//   Referrer-Policy: no-referrer                 a link followed from the page names no URL
//
// The policy names frame-ancestors only: it limits nothing the page itself loads.
// Pure function; any thread.

#include <string_view>

#include "interfaces/http/server.hpp"

namespace radu::http {

inline constexpr std::string_view kNoSniffValue = "nosniff";
inline constexpr std::string_view kFrameOptionsValue = "DENY";
inline constexpr std::string_view kFramePolicyValue = "frame-ancestors 'none'";
inline constexpr std::string_view kReferrerPolicyValue = "no-referrer";

// Sets the four headers above (replacing any of the same name).
void add_browser_headers(Response& response);

}  // namespace radu::http
