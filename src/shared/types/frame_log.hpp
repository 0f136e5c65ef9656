#pragma once
// The form in which an OCPP frame text is written to the log: secrets masked and the
// text cut at 4 KiB (the cap of every outside text in a log line, shared/encoding/text_cap.hpp).
//
// Masked as "****": the value of a configuration key ({"key": K, "value": V}) and the
// value of a device-model variable ({"variable": {"name": K}, "attributeValue": V} and the
// "value" members of its "variableAttribute" list) whose name K contains "Password" or
// "AuthorizationKey" in any letter case; and the user:password part of any URL text.
// A text that is not JSON gets only the URL masking. Pure function; any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "shared/json/json.hpp"
#include "shared/encoding/text_cap.hpp"

namespace radu::types {

inline constexpr std::size_t kMaxLoggedFrameBytes = encoding::kMaxLoggedTextBytes;
inline constexpr std::string_view kMaskedText = "****";

std::string loggable_frame(std::string_view text);
// The same for a text already read as the JSON value `parsed`, without reading it again.
std::string loggable_frame(std::string_view text, const json::Value& parsed);

// Whether a configuration key or variable name names a secret (contains "Password" or
// "AuthorizationKey" in any letter case).
[[nodiscard]] bool is_secret_name(std::string_view name) noexcept;
// `text` with the user:password part of every URL in it masked as "****".
[[nodiscard]] std::string loggable_url(std::string_view text);

}  // namespace radu::types
