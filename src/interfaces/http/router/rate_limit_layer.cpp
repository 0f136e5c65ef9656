// The rate limiters' answers and the login limiter's layer (contract: rate_limit_layer.hpp).
#include "interfaces/http/router/rate_limit_layer.hpp"

#include <optional>
#include <string>

#include "interfaces/http/answer_note.hpp"
#include "interfaces/http/router/sign_in_source.hpp"
#include "shared/json/parse.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kTooManyPrefix = "Too Many Requests! Wait for ";
constexpr std::string_view kNoKeyText = "Unable To Extract Key!";
constexpr std::string_view kLimitExceededPrefix = "Rate limit exceeded for peer IP [";
// Compared with the end of the route template, so it matches under whatever prefix the route is
// mounted.
constexpr std::string_view kLoginRouteSuffix = "/login";

// The "username" member of a login body, when it is one JSON object that has it as a
// text (the handler reads the body strictly; this only picks the budget).
std::optional<std::string> login_name(std::string_view body) {
  // A body that does not parse, is no object or lacks a text "username" gives nullopt; the caller
  // then counts the request against its address and refuses nothing on that ground.
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* name = parsed->as_object().find("username");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  return name->as_string();
}

}  // namespace

// One wait text serves both headers, the body and the note, so they cannot disagree: a wait of 5
// reads "Too Many Requests! Wait for 5s". The 11 is Beast's number for HTTP/1.1, as no request is
// at hand to copy a version from.
Response limiter_refusal(const RateLimiter& limiter, const RateLimiter::Decision& d,
                         const asio::ip::address& address) {
  const std::string wait = std::to_string(d.wait_seconds);
  Response res{bhttp::status::too_many_requests, 11};
  res.set(kRateAfterHeader, wait);
  res.set(kRetryAfterHeader, wait);
  res.set(kRateLimitHeader, std::to_string(limiter.quota().burst));
  res.set(kRateRemainingHeader, "0");
  res.body() = std::string(kTooManyPrefix) + wait + "s";
  note_refusal(res, std::string(kLimitExceededPrefix) + address.to_string() + "], quota reset in " + wait + "s");
  return res;
}

Response missing_key_refusal() {
  Response res{bhttp::status::internal_server_error, 11};
  res.body() = std::string(kNoKeyText);
  return res;
}

// Because set() replaces, these figures overwrite any that an inner layer put on the same
// response.
void set_limit_headers(Response& res, const RateLimiter& limiter, const RateLimiter::Decision& d) {
  res.set(kRateLimitHeader, std::to_string(limiter.quota().burst));
  res.set(kRateRemainingHeader, std::to_string(d.remaining));
}

GroupLayer rate_limit_layer(std::shared_ptr<RateLimiter> limiter,
                            std::shared_ptr<const application::identity::KnownSignIns> known) {
  return [limiter = std::move(limiter), known = std::move(known)](RestRequest& req,
                                                                  const RouteHandler& next) -> asio::awaitable<Response> {
    // Must come first: the address below is read through this optional.
    if (!req.connection().peer) co_return missing_key_refusal();
    const auto address = req.connection().peer->address();
    std::optional<std::string> pair;
    // The body is parsed only when known sign-ins are supplied and the route is a login, so other
    // requests skip that cost.
    if (known && req.route_template().ends_with(kLoginRouteSuffix)) {
      if (auto name = login_name(req.body())) {
        const std::string source = sign_in_source(address);
        // Only a known pair gets its own budget; if any name did, changing the name would bring a
        // fresh burst each time. The NUL between the parts keeps "a" with "bc" apart from "ab"
        // with "c".
        if (known->pair_known(source, *name)) pair = source + '\0' + *name;
      }
    }
    // One check per request, since an admitted check spends an admission. A refused request never
    // reaches the handler.
    const auto d = pair ? limiter->check(*pair) : limiter->check(address);
    if (!d.admitted) co_return limiter_refusal(*limiter, d, address);
    Response res = co_await next(req);
    set_limit_headers(res, *limiter, d);
    co_return res;
  };
}

}  // namespace radu::http
