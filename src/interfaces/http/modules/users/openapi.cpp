/*
 * Builds what the API document says about the user-management routes. Each route has a function
 * that returns a complete operation, and the four that refer to a component have a second one that
 * appends the needed schemas to the caller's pair list. An operation names a component only by
 * string, so the two functions of a route have to use the same types. Path, method and tag are not
 * set here; they stand in the operation table of document.cpp, which holds these functions by
 * address.
 */
#include "interfaces/http/modules/users/openapi.hpp"

#include <string_view>
#include <utility>

#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::users {

namespace {

constexpr std::string_view kUserIdParamText = "User ID";

// Matched by the record's member name, so a renamed member needs its row renamed too, or its
// description goes empty.
struct ListQueryParamText {
  std::string_view name;
  std::string_view description;
};
// The descriptions of the list query's members; a member without one carries none.
constexpr ListQueryParamText kListQueryParamTexts[] = {
    {"search", "Search by username or email"},
    {"role", "Filter by role (admin, operator, viewer)"},
    {"sort_by", "Sort field (username, email, created_at)"},
};

std::string_view list_query_param_text(std::string_view name) {
  for (const auto& t : kListQueryParamTexts)
    if (t.name == name) return t.description;
  return {};
}

}  // namespace

// The list's query parameters come from the query record's member table, in its field
// order, each with the schema its member has in the record's own schema.
openapi::Operation openapi_path_list_users() {
  openapi::Operation op = openapi::operation("list_users");
  // Built only to take each member's schema from it. The lookup below is dereferenced unchecked,
  // so every name from member_names must be a property of this schema.
  const openapi::Schema query = openapi::record_schema<UserListQuery>();
  for (const auto& name : openapi::member_names<UserListQuery>())
    openapi::add_query_param(op, name, list_query_param_text(name), *query.properties.find(name));
  openapi::add_response(op, "200", "User list", openapi::component_name<domain::PaginatedResponse<UserDto>>());
  // This short text stays in the document, because add_protected_answers leaves a status that is
  // already present alone.
  openapi::add_response(op, "401", "Unauthorized");
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_list_users(openapi::SchemaPairs& pairs) {
  openapi::collect<domain::PaginatedResponse<UserDto>>(pairs);
}

openapi::Operation openapi_path_get_user() {
  openapi::Operation op = openapi::operation("get_user");
  // The name has to match the {id} placeholder of the path in the operation table.
  openapi::add_path_param(op, "id", kUserIdParamText);
  openapi::add_response(op, "200", "User details", openapi::component_name<ApiResponse<UserDto>>());
  openapi::add_response(op, "404", "Not found");
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_get_user(openapi::SchemaPairs& pairs) { openapi::collect<ApiResponse<UserDto>>(pairs); }

openapi::Operation openapi_path_create_user() {
  openapi::Operation op = openapi::operation("create_user");
  openapi::set_json_body(op, openapi::component_name<CreateUserRequest>());
  openapi::add_response(op, "201", "User created", openapi::component_name<ApiResponse<UserDto>>());
  openapi::add_response(op, "400", "Validation error");
  openapi::add_response(op, "409", "Already exists");
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_create_user(openapi::SchemaPairs& pairs) {
  openapi::collect<CreateUserRequest, ApiResponse<UserDto>>(pairs);
}

openapi::Operation openapi_path_update_user() {
  openapi::Operation op = openapi::operation("update_user");
  openapi::add_path_param(op, "id", kUserIdParamText);
  openapi::set_json_body(op, openapi::component_name<UpdateUserRequest>());
  openapi::add_response(op, "200", "User updated", openapi::component_name<ApiResponse<UserDto>>());
  openapi::add_response(op, "404", "Not found");
  openapi::add_response(op, "409", "Username or email taken by another user, or no active administrator would remain");
  openapi::require_bearer(op);
  return op;
}
void openapi_schemas_update_user(openapi::SchemaPairs& pairs) {
  openapi::collect<UpdateUserRequest, ApiResponse<UserDto>>(pairs);
}

openapi::Operation openapi_path_delete_user() {
  openapi::Operation op = openapi::operation("delete_user");
  openapi::add_path_param(op, "id", kUserIdParamText);
  // Without a component the answer gets no content, so the route has no collector and its table
  // row holds nullptr.
  openapi::add_response(op, "200", "User deleted");
  openapi::add_response(op, "404", "Not found");
  openapi::require_bearer(op);
  return op;
}

}  // namespace radu::http::modules::users
