/*
 * Lets a signed-in caller create, list and revoke API keys. Each handler first takes the caller
 * from the request, then reads its input, and then awaits the identity service; the first step
 * that fails ends the request with its own response. Stored rows pass through one conversion
 * before they are sent, and the plain key appears only in the creation answer.
 */
#include "interfaces/http/modules/api_keys/handlers.hpp"

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "shared/time/format.hpp"

namespace radu::http::modules::api_keys {

namespace asio = boost::asio;
namespace identity = application::identity;

namespace {

// Behind the authentication layer a request always carries its caller; a route
// registered without that layer is a programming error, answered 500 in plain text.
constexpr std::string_view kNoCallerText = "Missing request extension: the authenticated user";

// Returns a copy of the caller, or the finished 500 response for the handler to send unchanged.
std::expected<AuthenticatedUser, Response> required_user(const RestRequest& request) {
  if (!request.user()) return std::unexpected(text_response(Status::internal_server_error, std::string(kNoCallerText)));
  return *request.user();
}

// The status is derived from the error's kind, while the message is passed on as the service wrote
// it.
Response refusal(const identity::IdentityError& e) { return api_failure(identity_error_status(e.kind), e.message); }

std::optional<std::string> time_text(const std::optional<time::UtcDateTime>& t) {
  if (!t) return std::nullopt;
  return time::format_db(*t);
}

// One stored key as its owner sees it: never the key or its hash.
ApiKeyResponse view(const db::ApiKeyEntity& row) {
  // The initializer is positional and must follow the field order of ApiKeyResponse; id, name and
  // prefix are all strings, so swapping them would still compile. The row's scopes are stored in
  // another form and are parsed into a list here.
  return {row.id,
          row.name,
          row.prefix,
          identity::read_scopes(row.scopes),
          row.is_active,
          time::format_db(row.created_at),
          time_text(row.expires_at),
          time_text(row.last_used_at)};
}

}  // namespace

// Yields at most one failure, as a value cannot break both bounds: 0 is too short, 36501 too long,
// and 1 and 36500 both pass. An absent value passes too and means no expiry.
std::vector<RuleFailure> CreateApiKeyRequest::validate() const {
  std::vector<RuleFailure> out;
  if (expires_in_days && *expires_in_days < identity::kApiKeyMinDays) {
    out.push_back({"expires_in_days", std::string(identity::kExpiryTooShortText)});
  } else if (expires_in_days && *expires_in_days > identity::kApiKeyMaxDays) {
    out.push_back({"expires_in_days", std::string(identity::kExpiryTooLongText)});
  }
  return out;
}

asio::awaitable<Response> create_api_key(const ApiKeysState& state, RestRequest& request) {
  auto caller = required_user(request);
  if (!caller) co_return std::move(caller).error();
  auto body = read_json_body<CreateApiKeyRequest>(request);
  if (!body) co_return std::move(body).error();
  // The rules run before the service call, so a body that breaks them creates no key.
  if (auto failures = body->validate(); !failures.empty()) co_return validation_refusal(failures);
  // Name and scopes are moved out of the body and must not be read after this call. The whole
  // caller is passed because the service needs the role to refuse a key that would rank above it.
  auto created = co_await state.identity->create_api_key(*caller, std::move(body->name), std::move(body->scopes),
                                                         body->expires_in_days);
  if (!created) co_return refusal(created.error());
  co_return api_success(CreatedApiKeyResponse{std::move(created->key), view(created->row)}, Status::created);
}

asio::awaitable<Response> list_api_keys(const ApiKeysState& state, RestRequest& request) {
  auto caller = required_user(request);
  if (!caller) co_return std::move(caller).error();
  // Listing is bound to the caller's own id, so an administrator also sees just their own keys
  // here.
  auto rows = co_await state.identity->list_api_keys(caller->user_id);
  if (!rows) co_return refusal(rows.error());
  std::vector<ApiKeyResponse> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(view(row));
  co_return api_success(out);
}

asio::awaitable<Response> revoke_api_key(const ApiKeysState& state, RestRequest& request) {
  auto caller = required_user(request);
  if (!caller) co_return std::move(caller).error();
  auto id = path_text(request, "id");
  if (!id) co_return std::move(id).error();
  // Takes the full caller rather than the id alone, since an administrator may delete keys of
  // others.
  auto revoked = co_await state.identity->revoke_api_key(*caller, *id);
  if (!revoked) co_return refusal(revoked.error());
  co_return api_success_empty();
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // One state is shared by the three lambdas, whose captured pointers keep it alive after this
  // function returns.
  auto state = std::make_shared<const ApiKeysState>(ApiKeysState{context.identity});
  RouteGroup(table, "/api/v1/api-keys", context.auth)
      // A key carries at least the operator role, so a viewer may not make one.
      .post(
          "", [state](RestRequest& r) { return create_api_key(*state, r); }, Role::Operator)
      .get("", [state](RestRequest& r) { return list_api_keys(*state, r); })
      .del("/{id}", [state](RestRequest& r) { return revoke_api_key(*state, r); });
}

}  // namespace radu::http::modules::api_keys
