/*
 * Turns a request path into a response from the Brotli-compressed assets built into the program.
 * serve_asset derives candidate keys from the path and asks AssetProvider::get for each in turn,
 * which decompresses the match anew on every call. The first body obtained gets a content type
 * and, for an HTML key, a security policy listing the script hashes.
 */
#include "desktop/core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop {

namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr std::string_view kIndexKey = "/index.html";

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// Succeeds only if the input is exactly one complete Brotli stream; corrupt, truncated or empty
// input and trailing bytes all give nullopt, never partial output.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(compressed.size());
  std::array<std::uint8_t, kBufferSize> input{};
  std::array<std::uint8_t, kBufferSize> output{};
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input.data();
  for (;;) {
    // Refill only once the decoder has used up the chunk, since next_in points into this buffer
    // and unread bytes would be overwritten. An input of 10000 bytes goes in as 4096, 4096 and
    // 1808.
    if (available_in == 0 && offset < compressed.size()) {
      const std::size_t n = std::min(kBufferSize, compressed.size() - offset);
      std::copy_n(compressed.data() + offset, n, input.data());
      offset += n;
      available_in = n;
      next_in = input.data();
    }
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Append before looking at the result: the call that reports success may also have produced
    // the last bytes.
    out.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Leftovers can sit in the current chunk or still be uncopied, so both are checked.
        if (available_in != 0 || offset != compressed.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset == compressed.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
      default: return std::nullopt;
    }
  }
}

// A body that fails to decompress looks the same to the caller as an absent key, so serve_asset
// moves on to its next candidate.
std::optional<std::string> AssetProvider::get(std::string_view key) const {
  for (const auto& asset : set_.assets) {
    if (asset.path == key) return brotli_decompress(asset.compressed);
  }
  return std::nullopt;
}

// The page is ignored: the hashes cover the whole set, so all HTML pages of one provider get the
// same policy.
std::vector<std::string> AssetProvider::script_hashes(std::string_view /*page*/) const {
  return {set_.script_hashes.begin(), set_.script_hashes.end()};
}

// Compares the text after the last dot, case-sensitively; a path with no dot or an unlisted
// extension counts as HTML.
std::string_view content_type_for(std::string_view request_path) {
  const auto dot = request_path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = request_path.substr(dot + 1);
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Kind kKinds[] = {
      {"html", "text/html"}, {"js", "text/javascript"},           {"mjs", "text/javascript"},
      {"css", "text/css"},   {"json", "application/json"},        {"svg", "image/svg+xml"},
      {"png", "image/png"},  {"ico", "image/vnd.microsoft.icon"}, {"woff2", "font/woff2"},
  };
  for (const auto& kind : kKinds) {
    if (kind.ext == ext) return kind.type;
  }
  return "text/html";
}

// Hashes are appended verbatim, so each must already be a complete policy source expression,
// quotes included. With none, scripts are limited to the app's own origin.
std::string content_security_policy(std::span<const std::string> script_hashes) {
  std::string script_src = "script-src 'self'";
  for (const auto& hash : script_hashes) script_src += " " + hash;
  return "default-src 'self'; " + script_src +
         "; style-src 'self'; img-src 'self' data:; font-src 'self'; "
         "connect-src 'self' http://localhost:* ws://localhost:*; "
         "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

// For "/settings/" the keys tried are "/settings", "/settings.html", "/settings/index.html" and
// "/index.html". An unknown path therefore yields the index page, not an error.
std::optional<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view request_path) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else {
    // Drops the first character whatever it is, so a non-empty request path has to begin with a
    // slash.
    path.erase(0, 1);  // the leading "/"
  }
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    std::string(kIndexKey)};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    auto body = provider.get(candidates[i]);
    if (!body) {
      if (i + 1 < std::size(candidates)) {
        log::debug(kLogTargetAssets, "[desktop] Asset not found, trying the next form",
                   {{"tried", candidates[i]}, {"next", candidates[i + 1]}});
      }
      continue;
    }
    ServedAsset served;
    served.key = candidates[i];
    served.body = std::move(*body);
    served.content_type = std::string(content_type_for(path));
    if (served.key.ends_with(".html")) {
      const auto hashes = provider.script_hashes(served.key);
      served.content_security_policy = content_security_policy(hashes);
    }
    return served;
  }
  // Reached only when the index page, the last candidate, could not be obtained either.
  log::error(kLogTargetAssets, "[desktop] Asset not found", {{"path", path}});
  return std::nullopt;
}

}  // namespace radu::desktop
