#include "interfaces/http/modules/users/handlers.hpp"

#include <algorithm>
#include <tuple>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::http::modules::users {

namespace asio = boost::asio;
using domain::ApiError;
using domain::ApiErrorKind;

namespace {

constexpr std::string_view kIdParam = "id";

Response not_found(const std::string& id) { return api_failure(ApiErrorKind::NotFound, "User '" + id + "' not found"); }

// The refusal of a change that would leave no active administrator: 409 with its reason.
bool is_last_admin_refusal(const ApiError& e) {
  return e.kind() == ApiErrorKind::Conflict && e.text() == db::kLastActiveAdminText;
}
Response last_admin_refusal() { return api_failure(ApiErrorKind::Conflict, std::string(db::kLastActiveAdminText)); }

using utils::member_pair;

// The members a user row shares with UserDto; the role name is written in from_user.
// Row columns the API does not show (the password hash among them) are simply not
// paired, so a column added to the row alone changes nothing here.
constexpr auto kDtoMembers = utils::member_map(
    member_pair(&db::UserEntity::id, &UserDto::id), member_pair(&db::UserEntity::username, &UserDto::username),
    member_pair(&db::UserEntity::email, &UserDto::email), member_pair(&db::UserEntity::is_active, &UserDto::is_active),
    member_pair(&db::UserEntity::created_at, &UserDto::created_at),
    member_pair(&db::UserEntity::updated_at, &UserDto::updated_at),
    member_pair(&db::UserEntity::last_login_at, &UserDto::last_login_at));
static_assert(utils::lists_each_once(kDtoMembers, utils::Side::B, json::member_pointers<UserDto>(),
                                     std::make_tuple(&UserDto::role)),
              "each UserDto member is either shared with the row or written in from_user");

// The API view of a stored account; the password hash stays behind.
UserDto from_user(const db::UserEntity& u) {
  UserDto out;
  utils::copy_to_b(kDtoMembers, u, out);
  out.role = std::string(db::to_text(u.role));
  return out;
}

// The list's role filter: "admin" and "operator" in any ASCII letter case filter by that
// role, every other text by viewer.
db::UserRole role_filter(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (text == "admin") return db::UserRole::Admin;
  if (text == "operator") return db::UserRole::Operator;
  return db::UserRole::Viewer;
}

}  // namespace

asio::awaitable<Response> list_users(const UsersState& state, RestRequest& request) {
  auto query = read_query<UserListQuery>(request);
  if (!query) co_return std::move(query).error();
  db::UserListFilter filter;
  filter.search = std::move(query->search);
  if (query->role) filter.role = role_filter(std::move(*query->role));
  filter.sort_by = std::move(query->sort_by);
  filter.page = query->page;
  filter.page_size = query->page_size;
  auto page = co_await state.identity->list_users(std::move(filter));
  if (!page) co_return api_error(page.error());
  domain::PaginatedResponse<UserDto> out;
  out.items.reserve(page->items.size());
  for (const auto& u : page->items) out.items.push_back(from_user(u));
  out.total = page->total;
  out.page = page->page;
  out.limit = page->limit;
  out.total_pages = page->total_pages;
  co_return json_record(out);
}

asio::awaitable<Response> get_user(const UsersState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto user = co_await state.identity->get_user(*id);
  if (!user) co_return api_error(user.error());
  if (!*user) co_return not_found(*id);
  co_return api_success(from_user(**user));
}

asio::awaitable<Response> create_user(const UsersState& state, RestRequest& request) {
  auto body = read_json_body<CreateUserRequest>(request);
  if (!body) co_return std::move(body).error();
  auto created = co_await state.identity->create_user(std::move(body->username), std::move(body->email),
                                                      std::move(body->password), std::move(body->role));
  if (!created) {
    // A refused input (Validation) and a taken name or address (Conflict) by their kind.
    co_return api_error(created.error());
  }
  co_return api_success(from_user(*created), Status::created);
}

asio::awaitable<Response> update_user(const UsersState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto body = read_json_body<UpdateUserRequest>(request);
  if (!body) co_return std::move(body).error();
  auto updated = co_await state.identity->update_user(*id, std::move(body->username), std::move(body->email),
                                                      std::move(body->role), body->is_active);
  if (!updated) {
    if (is_last_admin_refusal(updated.error())) co_return last_admin_refusal();
    // A role text that names no role (the one Validation an update gives) is the caller's
    // mistake; the unique index's refusal is a Conflict (409), every other failure 500.
    const bool bad_role = updated.error().kind() == ApiErrorKind::Validation;
    if (bad_role) co_return api_error(updated.error());
    co_return api_internal_error(updated.error());
  }
  if (!*updated) co_return not_found(*id);
  co_return api_success(from_user(**updated));
}

asio::awaitable<Response> delete_user(const UsersState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto removed = co_await state.identity->delete_user(*id);
  if (!removed) {
    if (is_last_admin_refusal(removed.error())) co_return last_admin_refusal();
    const bool missing = removed.error().kind() == ApiErrorKind::NotFound;
    if (missing) co_return api_error(removed.error());
    co_return api_internal_error(removed.error());
  }
  co_return api_success_empty();
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  auto state = std::make_shared<const UsersState>(UsersState{context.identity});
  RouteGroup(table, "/api/v1/users", context.auth)
      .get(
          "", [state](RestRequest& r) { return list_users(*state, r); }, Role::Admin)
      .post(
          "", [state](RestRequest& r) { return create_user(*state, r); }, Role::Admin)
      .get(
          "/{id}", [state](RestRequest& r) { return get_user(*state, r); }, Role::Admin)
      .put(
          "/{id}", [state](RestRequest& r) { return update_user(*state, r); }, Role::Admin)
      .del(
          "/{id}", [state](RestRequest& r) { return delete_user(*state, r); }, Role::Admin);
}

}  // namespace radu::http::modules::users
