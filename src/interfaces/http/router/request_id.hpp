#pragma once
// The request id layer's rule: which id a request carries in its span, its log lines and
// the "x-request-id" header of its answer.
//
// Thread safety: a pure function (a new id draws from the process's random source);
// any thread.

#include <string>
#include <string_view>

namespace radu::http {

inline constexpr std::string_view kRequestIdHeader = "x-request-id";

// The request id rule: the caller's "x-request-id" when it is 1 to 128 characters of
// [A-Za-z0-9._-], otherwise a new UUID v4.
std::string choose_request_id(std::string_view incoming, bool present);

}  // namespace radu::http
