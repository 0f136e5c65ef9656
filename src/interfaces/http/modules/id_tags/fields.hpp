#pragma once
// How the ID tag routes read the texts of a request: the status name and the expiry
// date. A text that does not read is refused as a Validation error (the caller answers
// 400 with the error's text given here) instead of being taken as Accepted or as "no expiry".
//
// Status: the name compared without regard to letter case (Unicode lower-casing of
// the letters the names use), so "BLOCKED", "blocked" and "Blocked" are Blocked;
// nothing is trimmed. Expiry: an RFC 3339 date-time with its offset ("T", "t" or a
// space between date and time, an optional fraction), converted to UTC. In an update,
// the empty text is no date: it clears the stored expiry.
//
// Pure functions.

#include <expected>
#include <string>
#include <string_view>

#include "domain/api_error/api_error.hpp"
#include "infrastructure/database/entities/enums.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::http::modules::id_tags {

inline constexpr std::string_view kInvalidStatusPrefix = "Invalid status: ";
inline constexpr std::string_view kInvalidStatusSuffix =
    " (expected Accepted, Blocked, Expired, Invalid or ConcurrentTx)";
inline constexpr std::string_view kInvalidExpiryPrefix = "Invalid expiry_date: ";

// The status the text names, or the refusal with the text
// "Invalid status: '<text>' (expected Accepted, Blocked, Expired, Invalid or ConcurrentTx)".
std::expected<db::IdTagStatus, domain::ApiError> read_status(std::string_view text);
// The UTC instant, or the refusal with "Invalid expiry_date: " + the date-time reader's reason.
std::expected<time::UtcDateTime, domain::ApiError> read_expiry(std::string_view text);

}  // namespace radu::http::modules::id_tags
