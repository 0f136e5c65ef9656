// The embedded front-end assets and their serving to the main window.
//
// The asset set is fixed when the program is built (desktop/tools/embed_assets): each file
// of the front end, keyed by its absolute request path, is stored Brotli-compressed, and
// the set carries the content-security-policy hashes of its script files. The provider
// decompresses a file afresh for every request; nothing is cached.
//
// Thread safety: the set is immutable; `AssetProvider` is immutable after construction and
// may be used from any thread at once. The serving functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radu::desktop {

struct EmbeddedAsset {
  std::string_view path;                     // "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli stream
};

struct EmbeddedAssetSet {
  std::span<const EmbeddedAsset> assets;
  // One "'sha256-<base64>'" per script file of the front end.
  std::span<const std::string_view> script_hashes;
};

// The set built into this program (generated at build time).
const EmbeddedAssetSet& embedded_asset_set();

class AssetProvider {
 public:
  explicit AssetProvider(EmbeddedAssetSet set) : set_(set) {}

  // The plain bytes of the file stored under `key` ("/index.html"); nullopt when there is
  // no such key or its bytes do not decompress.
  std::optional<std::string> get(std::string_view key) const;
  // The script hashes of the set followed by those of the page (pages have none).
  std::vector<std::string> script_hashes(std::string_view page) const;
  std::span<const EmbeddedAsset> list() const { return set_.assets; }

 private:
  EmbeddedAssetSet set_;
};

// Plain Brotli decompression through 4 KiB input and output buffers; nullopt when the
// stream is not a complete, valid Brotli stream.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// The content type of a request path, from its last dot-separated part: "html",
// "js" and "css" have their types, a few other file kinds theirs; anything else (a
// front-end route without a dot included) is "text/html".
std::string_view content_type_for(std::string_view request_path);

// The content-security policy of the main window's pages: only the app's own files,
// scripts by their hashes, connections to the embedded server on the local host.
std::string content_security_policy(std::span<const std::string> script_hashes);

struct ServedAsset {
  std::string key;   // the entry found
  std::string body;  // plain bytes
  std::string content_type;
  std::optional<std::string> content_security_policy;  // pages only
};

// Serves a request of the main window for the app's content: the request path (raw, as
// in the URL) loses one trailing "/", is percent-decoded, and is looked up as itself, with
// ".html", with "/index.html", and at last as "/index.html". Each fallback is logged at
// debug level. nullopt only when not even the page is there.
std::optional<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view request_path);

}  // namespace radu::desktop
