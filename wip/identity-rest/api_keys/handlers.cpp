/*
 * Serves the API key routes: create, list and revoke. Each handler is a coroutine that takes the
 * caller from the request, awaits the identity service held in the shared state and turns its
 * result into an API answer. Errors from reading the request go back as they are, while service
 * errors pass through one common conversion. Stored rows reach the client only through a view that
 * carries the key's prefix.
 */
#include "interfaces/http/modules/api_keys/handlers.hpp"

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"

namespace radu::http::modules::api_keys {

namespace asio = boost::asio;
namespace identity = application::identity;

namespace {

// The status number is cast unchanged, so the service must fill it with an HTTP status code; its
// message reaches the client as written.
Response refusal(const identity::IdentityError& e) { return api_failure(static_cast<Status>(e.status), e.message); }

ApiKeyResponse view(const db::ApiKeyEntity& row) {
  return {row.id,          row.name,       row.prefix,        identity::read_scopes(row.scopes),
          row.is_active,   row.created_at, row.expires_at,    row.last_used_at};
}

identity::AuthenticatedUser caller_of(const AuthenticatedUser& u) {
  return identity::AuthenticatedUser{u.user_id, u.username, u.role, {}};
}

}  // namespace

asio::awaitable<Response> create_api_key(const ApiKeysState& state, RestRequest& request) {
  // Dereferenced without a check: the handler relies on the request already carrying a user, which
  // is why the routes are registered with the auth context and a role.
  const AuthenticatedUser caller = *request.user();
  auto body = read_json_body<CreateApiKeyRequest>(request);
  if (!body) co_return std::move(body).error();
  // Name and scopes are moved out here, so the body must not be read for them afterwards.
  auto created = co_await state.identity->create_api_key(caller_of(caller), std::move(body->name),
                                                         std::move(body->scopes), body->expires_in_days);
  if (!created) co_return refusal(created.error());
  // The full key goes out in this answer; the view beside it, also used by the list, has no member
  // for it.
  co_return api_success(CreatedApiKeyResponse{std::move(created->key), view(created->row)}, Status::created);
}

asio::awaitable<Response> list_api_keys(const ApiKeysState& state, RestRequest& request) {
  const AuthenticatedUser caller = *request.user();
  auto rows = co_await state.identity->list_api_keys(caller.user_id);
  if (!rows) co_return refusal(rows.error());
  std::vector<ApiKeyResponse> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(view(row));
  co_return api_success(out);
}

asio::awaitable<Response> revoke_api_key(const ApiKeysState& state, RestRequest& request) {
  auto id = path_text(request, "id");
  if (!id) co_return std::move(id).error();
  const AuthenticatedUser caller = *request.user();
  // No ownership check happens here; the service gets the whole caller along with the id and
  // decides.
  auto revoked = co_await state.identity->revoke_api_key(caller_of(caller), *id);
  if (!revoked) co_return refusal(revoked.error());
  co_return api_success_empty();
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // Each route lambda holds a share of this state, because the coroutines take it by reference and
  // may still use it after add_routes has returned.
  auto state = std::make_shared<const ApiKeysState>(ApiKeysState{context.inputs.identity});
  RouteGroup g(table, "/api/v1/api-keys", context.auth);
  // Every role reaches these; the creation refuses a key above the caller's role itself.
  g.post("", [state](RestRequest& r) { return create_api_key(*state, r); }, Role::Viewer);
  g.get("", [state](RestRequest& r) { return list_api_keys(*state, r); }, Role::Viewer);
  g.del("/{id}", [state](RestRequest& r) { return revoke_api_key(*state, r); }, Role::Viewer);
}

}  // namespace radu::http::modules::api_keys
