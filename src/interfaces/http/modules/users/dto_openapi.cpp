#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::users {

openapi::RecordFacts openapi_facts(json::tag<UserDto>) {
  openapi::RecordFacts f;
  f.description = "User API representation";
  return f;
}

// The role may be left out (viewer by default) but is never null.
openapi::RecordFacts openapi_facts(json::tag<CreateUserRequest>) {
  openapi::RecordFacts f;
  f.description = "Create user request";
  openapi::FieldFacts role;
  role.name = "role";
  role.not_required = true;
  f.fields.push_back(std::move(role));
  return f;
}

openapi::RecordFacts openapi_facts(json::tag<UpdateUserRequest>) {
  openapi::RecordFacts f;
  f.description = "Update user request";
  return f;
}

}  // namespace radu::http::modules::users
