#pragma once
// The form of a request target that may appear in a log line: the value of every query
// parameter whose name is `token` (the notification stream's credential, since browsers
// cannot set headers on a WebSocket) is replaced by "***". The name is compared after
// percent-decoding, as the query readers decode it, so "tok%65n" is masked too; every
// other byte of the target stays as received.
//
// Pure function; any thread.

#include <string>
#include <string_view>

namespace radu::http {

inline constexpr std::string_view kTokenQueryKey = "token";
inline constexpr std::string_view kMaskedValue = "***";

[[nodiscard]] std::string loggable_target(std::string_view target);

}  // namespace radu::http
