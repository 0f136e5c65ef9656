#include "interfaces/http/router/router.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include <charconv>
#include <mutex>
#include <unordered_map>

#include "infrastructure/crypto/random.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/middleware/auth.hpp"
#include "interfaces/http/router/loggable_target.hpp"
#include "interfaces/http/router/modules.hpp"
#include "shared/encoding/trim.hpp"
#include "shared/log/log.hpp"
#include "shared/log/span_executor.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kCorsAnyText =
    "⚠️  CORS: allowing ANY origin (dev mode). Set [cors].allowed_origins for production.";
constexpr std::string_view kCorsListPrefix = "🔒 CORS: allowed origins: ";
constexpr std::string_view kApiLimitPrefix = "🛡️  Rate limit (API): ";
constexpr std::string_view kLoginLimitPrefix = "🛡️  Rate limit (login): ";
constexpr std::string_view kLimitSuffix = " req/min per IP";
constexpr std::string_view kTooManyPrefix = "Too Many Requests! Wait for ";
constexpr std::string_view kNoKeyText = "Unable To Extract Key!";
constexpr std::string_view kLimitExceededPrefix = "Rate limit exceeded for peer IP [";
constexpr std::string_view kVaryValue = "origin, access-control-request-method, access-control-request-headers";
constexpr std::string_view kStartedText = "started processing request";
constexpr std::string_view kFinishedText = "finished processing request";
constexpr std::string_view kFailedText = "response failed";
constexpr std::size_t kMaxRequestIdLength = 128;

bool is_request_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool has_control_char(std::string_view s) {
  for (unsigned char c : s) {
    if ((c <= 8) || (c >= 10 && c <= 31) || c == 127) return true;
  }
  return false;
}

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

bool to_method(bhttp::verb verb, Method& out) {
  switch (verb) {
    case bhttp::verb::get:
    case bhttp::verb::head: out = Method::Get; return true;
    case bhttp::verb::post: out = Method::Post; return true;
    case bhttp::verb::put: out = Method::Put; return true;
    case bhttp::verb::delete_: out = Method::Delete; return true;
    case bhttp::verb::patch: out = Method::Patch; return true;
    default: return false;
  }
}

// The metrics' method label of every method but the standard ones below.
constexpr std::string_view kOtherMethodLabel = "_OTHER";

// The metrics' method label: the standard methods by their names, every other text one
// fixed label, so that invented methods cannot add series.
std::string_view method_label(bhttp::verb verb) {
  switch (verb) {
    case bhttp::verb::get:
    case bhttp::verb::head:
    case bhttp::verb::post:
    case bhttp::verb::put:
    case bhttp::verb::delete_:
    case bhttp::verb::patch:
    case bhttp::verb::options:
    case bhttp::verb::connect:
    case bhttp::verb::trace: {
      const auto name = bhttp::to_string(verb);
      return {name.data(), name.size()};
    }
    default: return kOtherMethodLabel;
  }
}

// The HTTP metrics of each (method, path, status): found once in the process-wide table,
// then kept by each thread that records them, so a request's two updates take no lock
// and allocate nothing.
class HttpMetrics {
 public:
  void record(std::string_view method, std::string_view path, unsigned status, double seconds) {
    thread_local std::string key;
    thread_local std::unordered_map<std::string, Entry> mine;
    key.clear();
    key.append(method).push_back('\n');
    key.append(path).push_back('\n');
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
    key.append(digits, end);
    auto it = mine.find(key);
    if (it == mine.end()) it = mine.emplace(key, shared(key, method, path, status)).first;
    it->second.requests->Increment();
    it->second.duration->Observe(seconds);
  }

 private:
  struct Entry {
    prometheus::Counter* requests = nullptr;
    prometheus::Histogram* duration = nullptr;
  };

  Entry shared(const std::string& key, std::string_view method, std::string_view path, unsigned status) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      Entry e;
      e.requests = &metrics::counter(
          "http_requests_total",
          {{"method", std::string(method)}, {"path", std::string(path)}, {"status", std::to_string(status)}});
      e.duration = &metrics::histogram("http_request_duration_seconds",
                                       {{"method", std::string(method)}, {"path", std::string(path)}});
      it = entries_.emplace(key, e).first;
    }
    return it->second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

HttpMetrics& http_metrics() {
  static HttpMetrics instance;
  return instance;
}

// 429 (or 500 without a peer address), plain text without a content type.
Response limiter_refusal(const RateLimiter& limiter, const RateLimiter::Decision& d, const asio::ip::address& address,
                         const log::Span& span = {}) {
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

}  // namespace

std::string choose_request_id(std::string_view incoming, bool present) {
  if (present && !incoming.empty() && incoming.size() <= kMaxRequestIdLength) {
    bool ok = true;
    for (char c : incoming) {
      if (!is_request_id_char(c)) {
        ok = false;
        break;
      }
    }
    if (ok) return std::string(incoming);
  }
  return crypto::new_uuid_v4();
}

CorsPolicy CorsPolicy::from_settings(const std::vector<std::string>& allowed_origins) {
  CorsPolicy policy;
  bool any = allowed_origins.empty();
  for (const auto& o : allowed_origins) {
    if (encoding::trim(o) == "*") any = true;
  }
  if (any) {
    log::info(kHttpLogTarget, kCorsAnyText);
    return policy;
  }
  policy.any_origin = false;
  std::string listed = "[";
  for (std::size_t i = 0; i < allowed_origins.size(); ++i) {
    if (i > 0) listed += ", ";
    listed += '"';
    listed += allowed_origins[i];
    listed += '"';
    if (!has_control_char(allowed_origins[i])) policy.origins.push_back(allowed_origins[i]);
  }
  listed += ']';
  log::info(kHttpLogTarget, std::string(kCorsListPrefix) + listed);
  return policy;
}

bool CorsPolicy::admits(std::string_view origin) const {
  if (any_origin) return true;
  for (const auto& o : origins) {
    if (o == origin) return true;
  }
  return false;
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

RestRouter::RestRouter(RouterInputs inputs, std::vector<ModuleRoutes> modules)
    : inputs_(std::move(inputs)),
      app_{inputs_.jwt,
           inputs_.db,
           inputs_.repositories,
           inputs_.session_registry,
           inputs_.command_dispatcher,
           inputs_.event_bus,
           inputs_.charge_point_service,
           inputs_.device_reports},
      cors_(CorsPolicy::from_settings(inputs_.settings.cors.allowed_origins)),
      api_limiter_(RateQuota::per_minute(inputs_.settings.rate_limit.api_requests_per_minute), inputs_.steady_clock),
      login_limiter_(std::make_shared<RateLimiter>(
          RateQuota::per_minute(inputs_.settings.rate_limit.login_attempts_per_minute), inputs_.steady_clock)),
      user_cache_(std::make_shared<application::identity::UserStatusCache>()),
      revocations_(std::make_shared<application::identity::CredentialRevocations>()),
      authenticator_(application::identity::Authenticator::create(inputs_.db, inputs_.jwt, user_cache_)),
      identity_(application::identity::IdentityService::create(inputs_.db, inputs_.db.workers(), inputs_.jwt,
                                                               user_cache_, nullptr, revocations_)) {
  log::info(kHttpLogTarget,
            std::string(kApiLimitPrefix) + std::to_string(api_limiter_.quota().burst) + std::string(kLimitSuffix));
  log::info(kHttpLogTarget,
            std::string(kLoginLimitPrefix) + std::to_string(login_limiter_->quota().burst) + std::string(kLimitSuffix));
  const ModuleContext context{inputs_,
                              app_,
                              auth_layer(authenticator_),
                              rate_limit_layer(login_limiter_),
                              authenticator_,
                              user_cache_,
                              identity_,
                              cors_,
                              revocations_};
  for (ModuleRoutes add : modules) add(table_, context);
}

Handler RestRouter::handler() {
  return [self = shared_from_this()](Request request, RequestContext connection) {
    return self->handle(std::move(request), connection);
  };
}

asio::awaitable<Response> RestRouter::dispatch(RestRequest& request, const RouteTable::Match& match) {
  if (!match.route) co_return empty_response(bhttp::status::not_found);
  const RouteTable::Route& route = *match.route;
  Method method{};
  const RouteHandler* handler = nullptr;
  if (to_method(request.method(), method)) {
    const auto& h = route.handlers[static_cast<std::size_t>(method)];
    if (h) {
      handler = &h;
      request.set_required_role(route.roles[static_cast<std::size_t>(method)]);
    }
  }
  if (handler == nullptr) {
    RouteHandler not_allowed = [&route](RestRequest&) -> asio::awaitable<Response> {
      Response res = empty_response(bhttp::status::method_not_allowed);
      res.set(bhttp::field::allow, route.allow);
      co_return res;
    };
    if (route.layer) co_return co_await route.layer(request, not_allowed);
    co_return co_await not_allowed(request);
  }
  if (route.layer) co_return co_await route.layer(request, *handler);
  co_return co_await (*handler)(request);
}

asio::awaitable<Response> RestRouter::handle(Request raw, RequestContext connection) {
  // Request id.
  const auto id_header = raw.find(kRequestIdHeader);
  const bool has_id = id_header != raw.end();
  std::string id = choose_request_id(has_id ? view(id_header->value()) : std::string_view(), has_id);
  const std::string_view origin_header = view(raw[bhttp::field::origin]);
  std::string origin(origin_header);

  RestRequest request(std::move(raw), connection);
  request.set_request_id(RequestId{id});
  auto match = table_.match(request.path());
  const std::string_view path_label = match.route ? std::string_view(match.route->path_template) : kUnmatchedPathLabel;
  if (match.route) request.set_route(match.route->path_template, std::move(match.params));
  const std::string_view method_text = view(request.raw().method_string());

  // Span of the request; tracing events at debug level. A credential in the query is
  // masked.
  const std::string uri = loggable_target(request.target());
  log::Logger logger(kHttpLogTarget, log::Span("request", {{"request_id", id}, {"method", method_text}, {"uri", uri}}));
  logger.debug(kStartedText);
  const auto started = std::chrono::steady_clock::now();

  Response response;
  if (request.method() == bhttp::verb::options) {
    // CORS preflight, answered here for every path.
    response = empty_response(bhttp::status::ok);
    response.set(bhttp::field::access_control_allow_methods, "*");
    response.set(bhttp::field::access_control_allow_headers, "*");
  } else if (!connection.peer) {
    response = missing_key_refusal();
  } else {
    const auto address = connection.peer->address();
    const auto decision = api_limiter_.check(address);
    if (!decision.admitted) {
      response = limiter_refusal(api_limiter_, decision, address, logger.span());
    } else {
      // The route runs inside the request's span, so every line it logs carries the
      // request's fields: a server connection runs each of its steps in the span put into
      // its slot; a caller without one gets an executor of its own that does the same.
      if (connection.span != nullptr) {
        *connection.span = logger.span();
        response = co_await dispatch(request, match);
      } else {
        const log::SpanExecutor<asio::any_io_executor> in_span(co_await asio::this_coro::executor, logger.span());
        response = co_await asio::co_spawn(in_span, dispatch(request, match), asio::use_awaitable);
      }
      set_limit_headers(response, api_limiter_, decision);
    }
  }

  // CORS headers of every answer.
  if (cors_.any_origin) {
    response.set(bhttp::field::access_control_allow_origin, "*");
  } else if (!origin.empty() && cors_.admits(origin)) {
    response.set(bhttp::field::access_control_allow_origin, origin);
  }
  // After any "vary" of the route's own (the encoding of the /docs/ files).
  if (const auto own = response.find(bhttp::field::vary); own != response.end()) {
    response.set(bhttp::field::vary, std::string(kVaryValue) + ", " + std::string(own->value()));
  } else {
    response.set(bhttp::field::vary, kVaryValue);
  }

  // Metrics and the closing trace events.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const unsigned status = response.result_int();
  http_metrics().record(method_label(request.method()), path_label, status, seconds);
  const double millis = seconds * 1000.0;
  logger.debug(kFinishedText, {{"latency_ms", millis}, {"status", status}});
  if (status >= 500) {
    logger.error(kFailedText,
                 {{"classification", std::string("Status code: ") + std::to_string(status)}, {"latency_ms", millis}});
  }

  response.set(kRequestIdHeader, id);
  co_return response;
}

std::shared_ptr<RestRouter> create_router(RouterInputs inputs) {
  return std::make_shared<RestRouter>(std::move(inputs), rest_modules());
}

}  // namespace radu::http
