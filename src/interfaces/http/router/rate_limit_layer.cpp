// The rate limiters' answers and the login limiter's layer (contract: rate_limit_layer.hpp).
#include "interfaces/http/router/rate_limit_layer.hpp"

#include <string>

#include "interfaces/http/router/log_target.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kTooManyPrefix = "Too Many Requests! Wait for ";
constexpr std::string_view kNoKeyText = "Unable To Extract Key!";
constexpr std::string_view kLimitExceededPrefix = "Rate limit exceeded for peer IP [";

}  // namespace

Response limiter_refusal(const RateLimiter& limiter, const RateLimiter::Decision& d, const asio::ip::address& address,
                         const log::Span& span) {
  const std::string wait = std::to_string(d.wait_seconds);
  Response res{bhttp::status::too_many_requests, 11};
  res.set(kRateAfterHeader, wait);
  res.set(kRetryAfterHeader, wait);
  res.set(kRateLimitHeader, std::to_string(limiter.quota().burst));
  res.set(kRateRemainingHeader, "0");
  res.body() = std::string(kTooManyPrefix) + wait + "s";
  log::info(span, kHttpLogTarget,
            std::string(kLimitExceededPrefix) + address.to_string() + "], quota reset in " + wait + "s");
  return res;
}

Response missing_key_refusal() {
  Response res{bhttp::status::internal_server_error, 11};
  res.body() = std::string(kNoKeyText);
  return res;
}

void set_limit_headers(Response& res, const RateLimiter& limiter, const RateLimiter::Decision& d) {
  res.set(kRateLimitHeader, std::to_string(limiter.quota().burst));
  res.set(kRateRemainingHeader, std::to_string(d.remaining));
}

GroupLayer rate_limit_layer(std::shared_ptr<RateLimiter> limiter) {
  return [limiter = std::move(limiter)](RestRequest& req, const RouteHandler& next) -> asio::awaitable<Response> {
    if (!req.connection().peer) co_return missing_key_refusal();
    const auto address = req.connection().peer->address();
    const auto d = limiter->check(address);
    if (!d.admitted) co_return limiter_refusal(*limiter, d, address);
    Response res = co_await next(req);
    set_limit_headers(res, *limiter, d);
    co_return res;
  };
}

}  // namespace radu::http
