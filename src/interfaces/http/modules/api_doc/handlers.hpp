#pragma once
// The API document and its viewer, public like /health:
//   GET /api-doc/openapi.json   the document of this server run, built and written as
//                               compact JSON once, when the router is built
//   GET /docs                   301 to /docs/
//   GET /docs/                  the Swagger UI page, pointed at /api-doc/openapi.json
//   GET /docs/{file}            the UI's files; 404 for any other name
// An embedded file goes out Brotli-compressed as stored when the request accepts "br";
// otherwise it is decompressed on the blocking pool. Both pass the router's global layers
// (CORS, rate limit) like every route.

#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::api_doc {

inline constexpr std::string_view kDocumentPath = "/api-doc/openapi.json";
inline constexpr std::string_view kDocsPath = "/docs";
inline constexpr std::string_view kDocsPagePath = "/docs/";
inline constexpr std::string_view kDocsIndex = "index.html";

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::api_doc
