/*
 * Answers the authentication requests by turning a JSON body or the caller attached to the request
 * into a call of the identity service, and its result into an HTTP response. Each handler is a
 * coroutine that stops at the first failure: an unreadable body yields the response made by the
 * reader, a refused call goes through one shared mapping, and only a full success builds the
 * success envelope. The handlers share one constant state holding the service, which route
 * registration creates and hands to each route.
 */
#include "interfaces/http/modules/auth/handlers.hpp"

#include "interfaces/http/answer_note.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/router/sign_in_source.hpp"

namespace radu::http::modules::auth {

namespace asio = boost::asio;
namespace identity = application::identity;

namespace {

constexpr std::string_view kSignInsBusyLogText = "Sign-in refused: too many sign-ins in progress";

// Maps an identity error to its status and keeps the service's own message as the text. Only the
// Busy kind gets the extra header and log note.
Response refusal(const identity::IdentityError& e) {
  Response res = api_failure(identity_error_status(e.kind), e.message);
  // The sign-in checks are full: the client may retry shortly. A refusal of the caller,
  // not a fault of the server (logged as such).
  if (e.kind == identity::IdentityErrorKind::Busy) {
    res.set(boost::beast::http::field::retry_after, identity::kPasswordChecksRetryAfter);
    note_refusal(res, kSignInsBusyLogText);
  }
  return res;
}

// The values are given by position, so their order must follow the members of UserInfo. The role
// is a separate argument because callers differ: login passes the stored role, get_current_user
// the admitted one.
UserInfo user_info(const db::UserEntity& u, std::string role) { return {u.id, u.username, u.email, std::move(role)}; }

}  // namespace

asio::awaitable<Response> login(const AuthState& state, RestRequest& request) {
  auto body = read_json_body<LoginRequest>(request);
  if (!body) co_return std::move(body).error();
  std::optional<std::string> source;
  // With no known peer the source stays empty and the sign-in still goes ahead.
  if (const auto& peer = request.connection().peer) source = sign_in_source(peer->address());
  auto result = co_await state.identity->login(std::move(body->username), std::move(body->password), std::move(source));
  if (!result) co_return refusal(result.error());
  LoginResponse out;
  out.token = std::move(result->token);
  out.expires_in = result->expires_in;
  out.user = user_info(result->user, std::string(db::to_text(result->user.role)));
  co_return api_success(out);
}

asio::awaitable<Response> register_user(const AuthState& state, RestRequest& request) {
  auto body = read_json_body<RegisterRequest>(request);
  if (!body) co_return std::move(body).error();
  auto created = co_await state.identity->register_user(std::move(body->username), std::move(body->email),
                                                        std::move(body->password));
  if (!created) co_return refusal(created.error());
  co_return api_success(user_info(*created, std::string(db::to_text(created->role))), Status::created);
}

asio::awaitable<Response> get_current_user(const AuthState& state, RestRequest& request) {
  if (!request.user()) co_return api_failure(ApiErrorKind::Unauthorized, identity::kNotAuthenticatedText);
  // A copy held in the coroutine's own frame, so the id and role remain at hand after the wait
  // below.
  const AuthenticatedUser caller = *request.user();
  auto user = co_await state.identity->current_user(caller.user_id);
  if (!user) co_return refusal(user.error());
  // The role the caller is admitted with, not the stored row's.
  co_return api_success(user_info(*user, caller.role));
}

asio::awaitable<Response> change_password(const AuthState& state, RestRequest& request) {
  const std::optional<AuthenticatedUser> caller = request.user();
  auto body = read_json_body<ChangePasswordRequest>(request);
  if (!body) co_return std::move(body).error();
  // Checked after the body, so a malformed body gets its own error even when there is no caller.
  if (!caller) co_return api_failure(ApiErrorKind::Unauthorized, identity::kNotAuthenticatedText);
  auto changed = co_await state.identity->change_password(caller->user_id, std::move(body->current_password),
                                                          std::move(body->new_password));
  if (!changed) co_return refusal(changed.error());
  co_return api_success_empty();
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // The handlers take the state by reference, so the pointer captured by each route's lambda must
  // outlive the coroutines it starts.
  auto state = std::make_shared<const AuthState>(AuthState{context.identity});
  RouteGroup(table, "/api/v1/auth", context.login_limit)
      .post("/login", [state](RestRequest& r) { return login(*state, r); })
      .post("/register", [state](RestRequest& r) { return register_user(*state, r); });
  RouteGroup(table, "/api/v1/auth", context.auth)
      .get("/me", [state](RestRequest& r) { return get_current_user(*state, r); })
      .put("/change-password", [state](RestRequest& r) { return change_password(*state, r); });
}

}  // namespace radu::http::modules::auth
