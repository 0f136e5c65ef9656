/*
 * Fills the parts of an operation one call at a time, copying the given views into strings the
 * operation owns. Parameters and security entries are appended, so a repeated call adds another,
 * while the request body and an answer of the same status are replaced.
 */
#include "interfaces/http/openapi/builders.hpp"

#include <string>

namespace radu::http::openapi {

namespace {
// The empty list stored under the scheme's name means that no scopes are asked for.
SecurityRequirement requirement(std::string_view scheme) {
  SecurityRequirement r;
  r.insert_or_assign(std::string(scheme), {});
  return r;
}
MediaType json_ref(std::string_view component) {
  MediaType m;
  m.schema = ref(component);
  return m;
}
}  // namespace

Operation operation(std::string_view id) {
  Operation op;
  op.operation_id = std::string(id);
  return op;
}

void add_path_param(Operation& op, std::string_view name, std::string_view description) {
  add_path_param(op, name, description, string_schema());
}

void add_path_param(Operation& op, std::string_view name, std::string_view description, Schema schema) {
  Parameter p;
  p.name = std::string(name);
  p.in = ParameterIn::Path;
  p.description = std::string(description);
  // OpenAPI demands that a path parameter is marked as required.
  p.required = true;
  p.schema = std::move(schema);
  op.parameters.push_back(std::move(p));
}

void add_query_param(Operation& op, std::string_view name, std::string_view description, Schema schema) {
  Parameter p;
  p.name = std::string(name);
  p.in = ParameterIn::Query;
  p.description = std::string(description);
  p.required = false;
  p.schema = std::move(schema);
  op.parameters.push_back(std::move(p));
}

void set_json_body(Operation& op, std::string_view component) {
  RequestBody body;
  body.content.insert_or_assign(std::string(kJsonMedia), json_ref(component));
  body.required = true;
  op.request_body = std::move(body);
}

void add_response(Operation& op, std::string_view status, std::string_view description, std::string_view component) {
  Response r;
  r.description = std::string(description);
  // An empty component, the default, leaves the content out, as for a plain "Not found".
  if (!component.empty()) r.content.insert_or_assign(std::string(kJsonMedia), json_ref(component));
  op.responses.insert_or_assign(std::string(status), std::move(r));
}

void require_bearer(Operation& op) { op.security.push_back(requirement(kBearerScheme)); }

// Two entries of the list are alternatives in OpenAPI; one entry holding both schemes would demand
// both at once.
void require_bearer_or_api_key(Operation& op) {
  op.security.push_back(requirement(kBearerScheme));
  op.security.push_back(requirement(kApiKeyScheme));
}

}  // namespace radu::http::openapi
