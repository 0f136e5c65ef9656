#pragma once
// The Swagger UI files served under "/docs/": the pinned swagger-ui-dist package's files
// and our initialiser page, each stored Brotli-compressed in the program at build time
// (cmake/SwaggerUi.cmake, tools/embed_static.cpp). Immutable; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace radu::http::openapi {

struct StaticAsset {
  std::string_view name;                     // "swagger-ui-bundle.js"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t plain_size;
};

// The embedded set (generated at build time), in byte order of the names.
std::span<const StaticAsset> swagger_ui_assets();

// The asset of that name, or nullptr.
const StaticAsset* find_swagger_ui_asset(std::string_view name);

// The plain bytes; nullopt when the stream does not decompress to exactly plain_size bytes.
std::optional<std::string> decompress(const StaticAsset& asset);

// The content type by the name's extension (html, js, css, png, json; else
// application/octet-stream).
std::string_view static_content_type(std::string_view name);

}  // namespace radu::http::openapi
