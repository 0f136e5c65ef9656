/*
 * Finds an embedded file by name, unpacks it and picks its content type, three independent steps
 * that share only the asset record.
 */
#include "interfaces/http/openapi/swagger_ui.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace radu::http::openapi {

const StaticAsset* find_swagger_ui_asset(std::string_view name) {
  const auto assets = swagger_ui_assets();
  // The binary search relies on the byte order of the names. It yields the first name not less
  // than the wanted one, so a missing name can land on its neighbour and equality is tested
  // afterwards.
  auto it = std::lower_bound(assets.begin(), assets.end(), name,
                             [](const StaticAsset& a, std::string_view n) { return a.name < n; });
  return it != assets.end() && it->name == name ? &*it : nullptr;
}

std::optional<std::string> decompress(const StaticAsset& asset) {
  std::string out(asset.plain_size, '\0');
  // Goes in as the buffer's capacity and comes back as the count of bytes written.
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return std::nullopt;
  return out;
}

std::string_view static_content_type(std::string_view name) {
  // Only the last dot counts and case matters: "a.css.map" gives "map", hence
  // application/octet-stream.
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

}  // namespace radu::http::openapi
