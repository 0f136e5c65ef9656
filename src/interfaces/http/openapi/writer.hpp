#pragma once
// The one writer of the API document: the model (model.hpp) as JSON.
//
// Each object kind writes its members in the fixed order of the OpenAPI objects:
//   document    openapi, info, paths, components, tags
//   info        title, summary, description, termsOfService, contact, version
//   contact     name, url, email
//   path item   summary, description, parameters, get, put, post, delete, options,
//               head, patch, trace
//   operation   tags, summary, description, operationId, parameters, requestBody,
//               responses, deprecated, security
//   parameter   name, in, description, required, deprecated, schema
//   request     description, content, required
//   response    description, content
//   media type  schema, example
//   schema      oneOf, allOf, anyOf, type, title, format, items, description, default,
//               enum, required, properties, additionalProperties, deprecated, example,
//               examples, minimum, maximum
//   reference   $ref, description, summary
//   components  schemas, responses, securitySchemes
//   scheme      type, scheme, bearerFormat, in, name, description
//   tag         name, description
// Maps come out in their byte order; absent and empty members are left out, except a
// parameter's "required" (always written), a response's "description" and an
// operation's tag list once it exists. A type list of one entry is written as a word.
// Bounds are written as their number text, so a whole bound reads 0, not 0.0.
// Pure functions; any thread.

#include <string>

#include "interfaces/http/openapi/model.hpp"
#include "shared/json/value.hpp"

namespace radu::http::openapi {

[[nodiscard]] json::Value to_json(const Document& doc);
[[nodiscard]] json::Value to_json(const Schema& schema);
[[nodiscard]] json::Value to_json(const Operation& op);
[[nodiscard]] json::Value to_json(const PathItem& item);
[[nodiscard]] json::Value to_json(const Parameter& p);
[[nodiscard]] json::Value to_json(const Info& info);
[[nodiscard]] json::Value to_json(const Tag& tag);
[[nodiscard]] json::Value to_json(const SecurityScheme& scheme);
[[nodiscard]] json::Value to_json(const Components& components);

// The compact JSON text (no whitespace) of the document, and of any one part.
[[nodiscard]] std::string write(const Document& doc);
template <class T>
[[nodiscard]] std::string write_part(const T& part);

}  // namespace radu::http::openapi
