#pragma once
// The API document's entries of the ID tag routes: the list query's parameters, one
// operation builder per route (an operation without tags; the document builder files it
// under its path, method and the tag "IdTags") and one collector per operation that names
// components. The delete operation names none and has no collector. Pure functions; any
// thread.

#include <vector>

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

// The query parameters of the list, in the list query's field order: each optional, in
// the query, without a description, its schema the member's.
[[nodiscard]] std::vector<Parameter> id_tag_list_params();

[[nodiscard]] Operation openapi_path_list_id_tags();
void openapi_schemas_list_id_tags(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_get_id_tag();
void openapi_schemas_get_id_tag(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_create_id_tag();
void openapi_schemas_create_id_tag(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_update_id_tag();
void openapi_schemas_update_id_tag(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_delete_id_tag();
[[nodiscard]] Operation openapi_path_block_id_tag();
void openapi_schemas_block_id_tag(SchemaPairs& pairs);
[[nodiscard]] Operation openapi_path_unblock_id_tag();
void openapi_schemas_unblock_id_tag(SchemaPairs& pairs);

}  // namespace radu::http::openapi
