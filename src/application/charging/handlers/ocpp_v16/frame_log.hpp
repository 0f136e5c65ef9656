#pragma once
// The form in which a received frame text appears in log lines: secrets masked and the
// length bounded.
// - In a frame that is JSON, the "value" of an object whose "key" names a password or an
//   authorisation key (the name contains "Password" or "AuthorizationKey", any case) is
//   written as "****", and so is the user:password part of any URL text
//   ("ws://user:pw@host" → "ws://****@host"); the frame is then written back compactly.
// - A text that is no JSON has only its URL credentials masked.
// - The result is cut to at most kMaxLoggedFrameBytes, at a UTF-8 character boundary.
// Pure function; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace radu::application::charging::handlers::ocpp_v16 {

inline constexpr std::size_t kMaxLoggedFrameBytes = 4096;
inline constexpr std::string_view kMasked = "****";

[[nodiscard]] std::string loggable_frame(std::string_view text);

}  // namespace radu::application::charging::handlers::ocpp_v16
