/*
 * Carries one HTTP request from its raw form to a finished, logged and measured answer. The
 * constructor builds the shared services and limiters and lets the modules fill the route table;
 * after that handle() runs per request, and calls dispatch() only for a request that has a peer
 * address and is admitted by the API limiter. Answers made early, such as a preflight or a limiter
 * refusal, rejoin the common path, so they get the same headers, metrics and request id. Settings
 * reloads change the CORS policy and the limiters in place and leave the table alone.
 */
#include "interfaces/http/router/router.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include "interfaces/http/answer_note.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/browser_headers.hpp"
#include "interfaces/http/middleware/auth.hpp"
#include "interfaces/http/router/http_metrics.hpp"
#include "interfaces/http/router/loggable_target.hpp"
#include "interfaces/http/router/modules.hpp"
#include "shared/log/log.hpp"
#include "shared/log/span_executor.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kApiLimitPrefix = "🛡️  Rate limit (API): ";
constexpr std::string_view kLoginLimitPrefix = "🛡️  Rate limit (login): ";
constexpr std::string_view kLimitSuffix = " req/min per IP";
constexpr std::string_view kStartedText = "started processing request";
constexpr std::string_view kFinishedText = "finished processing request";
constexpr std::string_view kFailedText = "response failed";
constexpr std::string_view kStationRefusedText = "station answered the command with a CALLERROR";
constexpr std::string_view kStationSilentText = "station did not answer the command in time";

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

// HEAD uses the GET handler, which is why the allow list names the two together. A verb outside
// the table returns false and leaves `out` untouched, which dispatch() answers with 405 on a known
// path.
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

}  // namespace

// Members are initialised in the order the class declares them, and later ones read earlier ones:
// inputs_ comes first because the rest draws on it, and user_cache_ and revocations_ must exist
// before the authenticator and the identity service take them. Moving a declaration in the header
// can break this.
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
      cors_(std::make_shared<LiveCorsPolicy>(CorsPolicy::from_settings(inputs_.settings.cors.allowed_origins))),
      api_limiter_(RateQuota::per_minute(inputs_.settings.rate_limit.api_requests_per_minute), inputs_.steady_clock),
      login_limiter_(std::make_shared<RateLimiter>(
          RateQuota::per_minute(inputs_.settings.rate_limit.login_attempts_per_minute), inputs_.steady_clock)),
      refusals_(inputs_.steady_clock),
      user_cache_(std::make_shared<application::identity::UserStatusCache>()),
      revocations_(std::make_shared<application::identity::CredentialRevocations>()),
      authenticator_(application::identity::Authenticator::create(inputs_.db, inputs_.jwt, user_cache_)),
      identity_(application::identity::IdentityService::create(
          inputs_.db,
          std::make_shared<application::identity::PasswordChecks>(
              std::make_shared<async::BlockingPool>(application::identity::kPasswordCheckThreads),
              application::identity::kMaxPasswordChecks),
          inputs_.jwt, user_cache_, nullptr, revocations_)) {
  // Printed from the limiters' own quotas, so the lines show the values in force and not the raw
  // settings.
  log::info(kHttpLogTarget,
            std::string(kApiLimitPrefix) + std::to_string(api_limiter_.quota().burst) + std::string(kLimitSuffix));
  log::info(kHttpLogTarget,
            std::string(kLoginLimitPrefix) + std::to_string(login_limiter_->quota().burst) + std::string(kLimitSuffix));
  // This object ends with the constructor, so a module must copy the layers and shared pointers
  // its handlers keep. `inputs` and `app` refer to members of the router and stay valid as long as
  // it does.
  const ModuleContext context{inputs_,
                              app_,
                              auth_layer(authenticator_),
                              rate_limit_layer(login_limiter_, identity_->known_sign_ins()),
                              authenticator_,
                              user_cache_,
                              identity_,
                              cors_,
                              revocations_};
  // A module that registers a method and template already taken makes add() throw, and the router
  // is then not built.
  for (ModuleRoutes add : modules) add(table_, context);
}

void RestRouter::apply_settings(const config::AppConfig& settings) {
  // `inputs_.settings` stays as the run began: requests read it on other threads.
  cors_->replace(CorsPolicy::from_settings(settings.cors.allowed_origins));
  api_limiter_.set_quota(RateQuota::per_minute(settings.rate_limit.api_requests_per_minute));
  // The login layer was given this same limiter object, so the new quota reaches routes already
  // registered.
  login_limiter_->set_quota(RateQuota::per_minute(settings.rate_limit.login_attempts_per_minute));
}

// Needs a router owned by a shared_ptr, as create_router() gives; otherwise shared_from_this()
// throws. The lambda owns the router, but the coroutine it returns holds only a plain `this`, so
// the handler must outlive the requests it has started.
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
      // Set before the layer runs, because the layer reads the required role from the request. On
      // the 405 path it keeps its default, Viewer.
      request.set_required_role(route.roles[static_cast<std::size_t>(method)]);
    }
  }
  if (handler == nullptr) {
    // Kept as a local of this coroutine because the layer takes it by reference. The co_await
    // below keeps the frame, and so the handler, alive until the layer has finished; returning the
    // layer's awaitable unawaited would leave it dangling.
    RouteHandler not_allowed = [&route](RestRequest&) -> asio::awaitable<Response> {
      Response res = empty_response(bhttp::status::method_not_allowed);
      res.set(bhttp::field::allow, route.allow);
      co_return res;
    };
    // The 405 passes through the group's layer too, so that layer can answer first, before the
    // allowed methods are shown.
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
  // Copied because the view points into `raw`, which is moved into the RestRequest below, while
  // the CORS step needs the origin at the end.
  std::string origin(origin_header);

  RestRequest request(std::move(raw), connection);
  request.set_request_id(RequestId{id});
  auto match = table_.match(request.path());
  // The label is the template and not the path received, so requests for many different ids count
  // under one metrics label. It points into the table and needs no copy.
  const std::string_view path_label = match.route ? std::string_view(match.route->path_template) : kUnmatchedPathLabel;
  // Empties match.params; dispatch() reads only match.route, and handlers take the parameters from
  // the request.
  if (match.route) request.set_route(match.route->path_template, std::move(match.params));
  const std::string_view method_text = view(request.raw().method_string());

  // Span of the request; tracing events at debug level. A credential in the query is
  // masked.
  const std::string uri = loggable_target(request.target());
  log::Logger logger(kHttpLogTarget, log::Span("request", {{"request_id", id}, {"method", method_text}, {"uri", uri}}));
  logger.debug(kStartedText);
  const auto started = std::chrono::steady_clock::now();

  Response response;
  // Tested before the limiter, so a preflight uses up none of the address's admissions.
  if (request.method() == bhttp::verb::options) {
    // CORS preflight, answered here for every path.
    response = cors_preflight_response();
  } else if (!connection.peer) {
    // Without a peer address there is no key to limit by, so the request is refused and not let
    // through uncounted.
    response = missing_key_refusal();
  } else {
    const auto address = connection.peer->address();
    const auto decision = api_limiter_.check(address);
    if (!decision.admitted) {
      response = limiter_refusal(api_limiter_, decision, address);
    } else {
      // The route runs inside the request's span, so every line it logs carries the
      // request's fields: a server connection runs each of its steps in the span put into
      // its slot; a caller without one gets an executor of its own that does the same.
      if (connection.span != nullptr) {
        *connection.span = logger.span();
        response = co_await dispatch(request, match);
      } else {
        const log::SpanExecutor<asio::any_io_executor> in_span(co_await asio::this_coro::executor, logger.span());
        // The handler's steps run on in_span, and this coroutine resumes on its own executor once
        // the answer is ready.
        response = co_await asio::co_spawn(in_span, dispatch(request, match), asio::use_awaitable);
      }
      set_limit_headers(response, api_limiter_, decision);
    }
  }

  // CORS and browser headers of every answer.
  add_cors_headers(response, *cors_->current(), origin);
  add_browser_headers(response);

  // Metrics and the closing trace events.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Read once here for the metrics and the log lines alike; nothing below changes the status.
  const unsigned status = response.result_int();
  record_http_request(request.method(), path_label, status, seconds);
  const double millis = seconds * 1000.0;
  logger.debug(kFinishedText, {{"latency_ms", millis}, {"status", status}});
  // ERROR is for the server's own faults only: a refusal of the caller is summarised per
  // address, and a station's CALLERROR or silence is the station's answer (INFO).
  const AnswerNote note = take_answer_note(response);
  if (note.kind == AnswerNote::Kind::Refusal) {
    // The refusal log is keyed by address, so a refusal without a peer gets no line there.
    if (connection.peer) refusals_.refused(connection.peer->address().to_string(), note.text, logger.span());
  } else if (note.kind == AnswerNote::Kind::StationAnswer) {
    logger.info(kStationRefusedText,
                {{"code", std::string_view(note.station_code)}, {"status", status}, {"latency_ms", millis}});
  } else if (note.kind == AnswerNote::Kind::StationSilence) {
    logger.info(kStationSilentText, {{"status", status}, {"latency_ms", millis}});
  } else if (status >= 500) {
    logger.error(kFailedText,
                 {{"classification", std::string("Status code: ") + std::to_string(status)}, {"latency_ms", millis}});
  }

  // Uses the local `id`, since the request received a copy. set() replaces a field of the same
  // name, so a handler cannot leave a different id in the answer.
  response.set(kRequestIdHeader, id);
  co_return response;
}

std::shared_ptr<RestRouter> create_router(RouterInputs inputs) {
  return std::make_shared<RestRouter>(std::move(inputs), rest_modules());
}

}  // namespace radu::http
