/*
 * Describes the ID tag routes for the API document. For each route one function builds the
 * operation, and for those whose answers have a body a second one collects the schemas that the
 * operation names. The two have to use the same types, or a reference would point at a component
 * that is not collected. Statuses and parameters are written by hand here, so a change in the
 * handlers has to be repeated.
 */
#include "interfaces/http/modules/id_tags/openapi.hpp"

#include <string>

#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

using modules::id_tags::CreateIdTagRequest;
using modules::id_tags::IdTagDto;
using modules::id_tags::IdTagListQuery;
using modules::id_tags::UpdateIdTagRequest;

namespace {

// The same name as the placeholder in the route patterns.
constexpr std::string_view kIdTagDocParam = "id_tag";
constexpr std::string_view kIdTagDocParamText = "IdTag value";
constexpr std::string_view kIdTagDocNotFound = "Not found";
// The handlers refuse an unknown status or an unreadable expiry date with 400.
constexpr std::string_view kIdTagDocInvalid = "Validation error";

std::string id_tag_doc_one() { return component_name<ApiResponse<IdTagDto>>(); }

// A route on one tag: the path parameter, then `ok` with the one tag's envelope, then 404.
Operation id_tag_doc_one_tag(std::string_view id, std::string_view ok) {
  Operation op = operation(id);
  add_path_param(op, kIdTagDocParam, kIdTagDocParamText);
  add_response(op, "200", ok, id_tag_doc_one());
  add_response(op, "404", kIdTagDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}

}  // namespace

// Derives the query parameters from the IdTagListQuery table, so a member added there shows up
// here by itself. None is required, since each is either optional or has a default.
std::vector<Parameter> id_tag_list_params() {
  const Schema query = record_schema<IdTagListQuery>();
  std::vector<Parameter> out;
  for (const std::string& name : member_names<IdTagListQuery>()) {
    Parameter p;
    p.name = name;
    p.in = ParameterIn::Query;
    p.required = false;
    // The dereference relies on each member name being a key of the record's schema; both come
    // from the same type.
    p.schema = *query.properties.find(name);
    out.push_back(std::move(p));
  }
  return out;
}

Operation openapi_path_list_id_tags() {
  Operation op = operation("list_id_tags");
  // The temporary vector lives until the loop ends, so its elements can be moved from.
  for (Parameter& p : id_tag_list_params()) op.parameters.push_back(std::move(p));
  add_response(op, "200", "IdTag list", component_name<domain::PaginatedResponse<IdTagDto>>());
  add_response(op, "400", kIdTagDocInvalid);
  require_bearer_or_api_key(op);
  return op;
}
// The list answers with the bare page, hence no ApiResponse around it.
void openapi_schemas_list_id_tags(SchemaPairs& pairs) { collect<domain::PaginatedResponse<IdTagDto>>(pairs); }

Operation openapi_path_get_id_tag() { return id_tag_doc_one_tag("get_id_tag", "IdTag details"); }
void openapi_schemas_get_id_tag(SchemaPairs& pairs) { collect<ApiResponse<IdTagDto>>(pairs); }

Operation openapi_path_create_id_tag() {
  Operation op = operation("create_id_tag");
  set_json_body(op, component_name<CreateIdTagRequest>());
  add_response(op, "201", "Created", id_tag_doc_one());
  add_response(op, "400", kIdTagDocInvalid);
  add_response(op, "409", "Already exists");
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_create_id_tag(SchemaPairs& pairs) { collect<CreateIdTagRequest, ApiResponse<IdTagDto>>(pairs); }

// Starts from the 200 and 404 of a one-tag route and adds what only the update has: a body, and
// the 400 for texts that do not read.
Operation openapi_path_update_id_tag() {
  Operation op = id_tag_doc_one_tag("update_id_tag", "Updated");
  set_json_body(op, component_name<UpdateIdTagRequest>());
  add_response(op, "400", kIdTagDocInvalid);
  return op;
}
void openapi_schemas_update_id_tag(SchemaPairs& pairs) { collect<UpdateIdTagRequest, ApiResponse<IdTagDto>>(pairs); }

// Built by hand because its 200 names no body component, which is also why it has no schema
// function.
Operation openapi_path_delete_id_tag() {
  Operation op = operation("delete_id_tag");
  add_path_param(op, kIdTagDocParam, kIdTagDocParamText);
  add_response(op, "200", "Deleted");
  add_response(op, "404", kIdTagDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}

// No 400 here, as blocking reads no body and no texts to validate.
Operation openapi_path_block_id_tag() { return id_tag_doc_one_tag("block_id_tag", "Blocked"); }
void openapi_schemas_block_id_tag(SchemaPairs& pairs) { collect<ApiResponse<IdTagDto>>(pairs); }

Operation openapi_path_unblock_id_tag() { return id_tag_doc_one_tag("unblock_id_tag", "Unblocked"); }
void openapi_schemas_unblock_id_tag(SchemaPairs& pairs) { collect<ApiResponse<IdTagDto>>(pairs); }

}  // namespace radu::http::openapi
