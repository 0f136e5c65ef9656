/*
 * Covers the path from a requested address to served content: lookup in an asset set, Brotli
 * decompression, the fallback to the index page, the content type and the policy attached to
 * pages. Most tests use small sets compressed on the spot, so the expected bodies are known
 * exactly. The last one walks the set built into the program and recomputes its script digests
 * with OpenSSL.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <brotli/encode.h>

#include "desktop/core/assets.hpp"

namespace radu::desktop {
namespace {

// Packs text the way the assets are expected to be stored. `size` goes in as the buffer's capacity
// and comes back as the number of bytes written, so the final resize is needed: without it the
// unused tail would count as trailing bytes. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small asset set of the same shape as the built-in one.
struct Fixture {
  // Members are initialised in declaration order: the packed vectors must come before `assets`,
  // and `assets` and `hashes` before `provider`, which is built from both.
  std::vector<std::uint8_t> page = compress("<html>page</html>");
  std::vector<std::uint8_t> script = compress("console.log(1)");
  std::vector<std::uint8_t> style = compress("body{}");
  std::vector<std::uint8_t> broken{0x1b, 0x03, 0x00, 0x00};
  EmbeddedAsset assets[4] = {
      {"/index.html", page}, {"/assets/app.js", script}, {"/assets/app.css", style}, {"/assets/broken.js", broken}};
  std::string_view hashes[1] = {"'sha256-abc='"};
  AssetProvider provider{EmbeddedAssetSet{assets, hashes}};
};

TEST(AssetServing, LookupFallbacksAndContentTypes) {
  Fixture f;
  struct Case {
    const char* request;
    const char* key;
    const char* type;
  };
  // Every row is served with a body; what varies is which key answers and which type is reported.
  // In the encoded row, %61 is "a" and %2E is ".", so the path must be decoded before the lookup
  // to reach /assets/app.js.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/app.css", "/assets/app.css", "text/css"},
      {"/charge-points", "/index.html", "text/html"},
      {"/charge-points/", "/index.html", "text/html"},
      {"/favicon.ico", "/index.html", "image/vnd.microsoft.icon"},
      {"/index", "/index.html", "text/html"},
      {"/%61ssets/app%2Ejs", "/assets/app.js", "text/javascript"},
      // The type follows the requested path, not the file found.
      {"/missing.css", "/index.html", "text/css"},
      {"/settings.unknownkind", "/index.html", "text/html"},
      // Bytes that do not decompress are treated like a missing file.
      {"/assets/broken.js", "/index.html", "text/javascript"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(f.provider, c.request);
    // Guards the dereferences below, and names the request that got nothing.
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  EXPECT_EQ(serve_asset(f.provider, "/assets/app.js")->body, "console.log(1)");
}

TEST(AssetServing, PagesCarryThePolicyBuiltFromTheScriptHashes) {
  Fixture f;
  // No asset is named /settings, so this reaches the index page through the fallback and shows
  // that the policy comes along on that route too.
  auto page = serve_asset(f.provider, "/settings");
  ASSERT_TRUE(page && page->content_security_policy);
  EXPECT_NE(page->content_security_policy->find("script-src 'self' 'sha256-abc='"), std::string::npos);
  EXPECT_NE(page->content_security_policy->find("frame-src 'none'"), std::string::npos);
  // The policy belongs to pages only; a script is served without one.
  EXPECT_FALSE(serve_asset(f.provider, "/assets/app.js")->content_security_policy);
}

// The fallback needs /index.html in the set. With only a script present, an unknown path gives no
// value instead of some other asset.
TEST(AssetServing, NothingWithoutThePage) {
  std::vector<std::uint8_t> script = compress("x");
  EmbeddedAsset assets[] = {{"/assets/app.js", script}};
  AssetProvider provider(EmbeddedAssetSet{assets, {}});
  EXPECT_FALSE(serve_asset(provider, "/anything").has_value());
}

TEST(BrotliDecompress, RefusesTruncatedAndTrailingBytes) {
  // The long run of one letter makes the text compress well, and the different ending shows that
  // the output is complete to its last byte.
  const std::string text(20000, 'x');
  auto packed = compress(text + "tail");
  EXPECT_EQ(brotli_decompress(packed), text + "tail");
  auto truncated = packed;
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated));
  auto trailing = packed;
  // One extra byte after a complete stream is enough for refusal, so the decoder has to check that
  // all input was consumed.
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));
  // Empty input gives no value, not an empty string.
  EXPECT_FALSE(brotli_decompress({}));
}

// The set built into the program: every entry decompresses, the page refers to the files
// that are there, and the hash list holds the digest of each script.
TEST(EmbeddedAssetSet, BuiltInSetIsConsistent) {
  const auto& set = embedded_asset_set();
  AssetProvider provider(set);
  auto page = provider.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page->find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_EQ(page->find("<script>"), std::string::npos) << "no inline script";
  std::vector<std::string> script_hashes;
  // Hashes are collected in the order of the assets, and the comparison after the loop is between
  // whole lists. Reordering the scripts without reordering the hash list would therefore fail.
  for (const auto& asset : set.assets) {
    auto plain = provider.get(asset.path);
    ASSERT_TRUE(plain.has_value()) << asset.path;
    // The page is not expected to mention itself; every other asset must appear in it by its full
    // path.
    if (asset.path != "/index.html") {
      EXPECT_NE(page->find(std::string(asset.path)), std::string::npos) << asset.path;
    }
    if (asset.path.ends_with(".js")) {
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(plain->data()), plain->size(), digest);
      // A 32-byte digest becomes 44 base64 characters plus a terminating zero, which fits in 64
      // bytes. The return value excludes that zero.
      unsigned char b64[64] = {};
      const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
      script_hashes.push_back("'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'");
      // The opening 'sha256- with its quote is 8 characters, the base64 text 44 and the closing
      // quote 1, giving 53.
      EXPECT_EQ(script_hashes.back().size(), 53u);
    }
  }
  EXPECT_EQ(provider.script_hashes("/index.html"), script_hashes);
}

}  // namespace
}  // namespace radu::desktop
