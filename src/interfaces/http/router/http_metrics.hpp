#pragma once
// The HTTP metrics of the REST router: "http_requests_total" (method, path, status) and
// "http_request_duration_seconds" (method, path), one update of each per answer. The
// labels are bounded: the path is the route's template (kUnmatchedPathLabel for no
// route), the method one of the standard names or one fixed label.
//
// Thread safety: any thread. The series of a (method, path, status) are found once in a
// process-wide table under its lock, then kept by each thread that records them, so a
// request's updates take no lock and allocate nothing.

#include <string_view>

#include <boost/beast/http/verb.hpp>

namespace radu::http {

// The metrics' path label of a request that matched no route.
inline constexpr std::string_view kUnmatchedPathLabel = "unmatched";

// Counts one answer of `status` to a `method` request on `path_label`, which took `seconds`.
void record_http_request(boost::beast::http::verb method, std::string_view path_label, unsigned status, double seconds);

}  // namespace radu::http
