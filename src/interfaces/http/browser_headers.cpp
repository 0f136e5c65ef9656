/*
 * Writes four constant headers into the answer it is given; a second call leaves the answer as it
 * was.
 */
#include "interfaces/http/browser_headers.hpp"

namespace radu::http {

void add_browser_headers(Response& response) {
  response.set("X-Content-Type-Options", kNoSniffValue);
  response.set(boost::beast::http::field::x_frame_options, kFrameOptionsValue);
  response.set("Content-Security-Policy", kFramePolicyValue);
  response.set("Referrer-Policy", kReferrerPolicyValue);
}

}  // namespace radu::http
