#pragma once
// The rate limiters' part of the REST router: the answers of a limiter that refuses a
// request (429, or 500 without a peer address), the headers of an admitted one, and the
// login limiter as a group layer. The API limiter runs in the router itself (router.cpp),
// around every route, with these answers.
//
// Thread safety: any thread; the limiter they read is safe for concurrent use
// (rate_limiter.hpp).

#include <memory>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "application/identity/known_sign_ins.hpp"
#include "interfaces/http/router/rate_limiter.hpp"
#include "interfaces/http/router/route_table.hpp"
#include "interfaces/http/server.hpp"
#include "shared/log/log.hpp"

namespace radu::http {

// The header names the limiters write.
inline constexpr std::string_view kRateLimitHeader = "x-ratelimit-limit";
inline constexpr std::string_view kRateRemainingHeader = "x-ratelimit-remaining";
inline constexpr std::string_view kRateAfterHeader = "x-ratelimit-after";
inline constexpr std::string_view kRetryAfterHeader = "retry-after";

// 429 with the wait in "x-ratelimit-after", "retry-after" and the body, plain text without
// a content type; noted as a refusal (answer_note.hpp), which the router logs per address
// at most once a minute.
Response limiter_refusal(const RateLimiter& limiter, const RateLimiter::Decision& d,
                         const boost::asio::ip::address& address);

// 500 "Unable To Extract Key!": a request without a peer address has no bucket.
Response missing_key_refusal();

// "x-ratelimit-limit" and "x-ratelimit-remaining" of an admitted request's answer.
void set_limit_headers(Response& res, const RateLimiter& limiter, const RateLimiter::Decision& d);

// The login limiter as a group layer (shared by login and registration). A login whose
// (sign-in source, "username") pair signed in successfully in the last 24 hours (`known`)
// is counted in a budget of that pair's own, so that others' sign-ins from its address
// never use it up; every other request counts against its address.
GroupLayer rate_limit_layer(std::shared_ptr<RateLimiter> limiter,
                            std::shared_ptr<const application::identity::KnownSignIns> known = nullptr);

}  // namespace radu::http
