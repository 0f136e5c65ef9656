/*
 * Exercises the updater end to end: minisign verification, version ordering, endpoint templates,
 * and the check, download and install steps against a local HTTPS server. TestKey makes a fresh
 * key pair and signature files in the minisign layout, so a test can sign the very bytes it
 * serves. UpdaterHarness joins that key, a temporary folder, the server and an "old program" file,
 * and derives matching updater options from them. A typical test first sets the server's answers,
 * then runs check, hands the resulting offer to download, and looks at the program file to see
 * whether it changed. Errors are compared by text, so rewording a message in the updater means
 * changing these tests too.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/core/updater.hpp"
#include "desktop/fixture.hpp"
#include "desktop/https_server.hpp"
#include "shared/json/parse.hpp"

namespace radu::desktop {
namespace {

// Copies the bytes, so the result may outlive the span.
std::string text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
// Only a view: the text must live as long as the span is used. The calls here pass it straight to
// a function that finishes within the same expression.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A minisign key made for the test, and the signature files it makes.
struct TestKey {
  // Random per key and copied into both the public key and the signatures, so two TestKeys differ
  // here as well as in their key material.
  std::uint8_t id[8];
  std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  std::uint8_t sk[crypto_sign_SECRETKEYBYTES];

  TestKey() {
    // sodium_init returns 1 when the library is already set up, which is normal once a second key
    // is made, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }

  // Base64 of the public-key file.
  std::string pubkey() const {
    // The key record is 42 bytes: the two letters "Ed", the 8-byte id and the 32-byte Ed25519
    // public key. Base64 is applied twice, first to this record as the file's second line, then to
    // the whole two-line file.
    std::vector<std::uint8_t> key{'E', 'd'};
    key.insert(key.end(), id, id + 8);
    key.insert(key.end(), pk, pk + sizeof pk);
    const std::string file = "untrusted comment: minisign public key\n" + base64_encode(key) + "\n";
    return base64_encode(bytes_of(file));
  }

  // Base64 of the signature file of `data` (pre-hashed unless `legacy`).
  std::string sign(std::string_view data, bool legacy = false,
                   std::string trusted = "timestamp:1700000000\tfile:radu-desktop") const {
    std::uint8_t signature[crypto_sign_BYTES];
    // The legacy form signs the data itself. The other form signs its 64-byte BLAKE2b digest, so a
    // verifier has to know which of the two it was given before it can check anything.
    if (legacy) {
      crypto_sign_detached(signature, nullptr, bytes_of(data).data(), data.size(), sk);
    } else {
      std::uint8_t digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, bytes_of(data).data(), data.size(), nullptr, 0);
      crypto_sign_detached(signature, nullptr, digest, sizeof digest, sk);
    }
    // The second letter carries that choice: "Ed" for legacy, "ED" for pre-hashed. With the id and
    // the 64-byte signature the record comes to 74 bytes.
    std::vector<std::uint8_t> sig{'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    sig.insert(sig.end(), id, id + 8);
    sig.insert(sig.end(), signature, signature + sizeof signature);
    // The second signature covers the 64 raw signature bytes followed by the comment's text,
    // without the "trusted comment: " prefix or the newline. This ties the comment to this one
    // signature; adding either to the input would make every test signature fail.
    std::vector<std::uint8_t> global_input(signature, signature + sizeof signature);
    global_input.insert(global_input.end(), trusted.begin(), trusted.end());
    std::uint8_t global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, global_input.data(), global_input.size(), sk);
    const std::string file = "untrusted comment: signature from minisign secret key\n" + base64_encode(sig) +
                             "\ntrusted comment: " + trusted + "\n" + base64_encode({global, sizeof global}) + "\n";
    return base64_encode(bytes_of(file));
  }
};

TEST(Minisign, VerifiesAndRefuses) {
  TestKey key, other;
  const std::string data = "the package";
  EXPECT_TRUE(verify_minisign(key.pubkey(), key.sign(data), bytes_of(data)));
  EXPECT_TRUE(verify_minisign(key.pubkey(), key.sign(data, true), bytes_of(data)));
  // The key id matches here, so the refusal has to come from the signature over the data. The next
  // case differs in the id and must be reported as a wrong key instead.
  EXPECT_EQ(verify_minisign(key.pubkey(), key.sign("another package"), bytes_of(data)).error(),
            "signature verification failed");
  EXPECT_EQ(verify_minisign(key.pubkey(), other.sign(data), bytes_of(data)).error(),
            "the signature was made with another key");
  // A trusted comment changed after signing.
  auto file = text_of(*base64_decode(key.sign(data)));
  // Both strings are 20 characters long and the signature over the data stays as it was, so only
  // the second signature, the one over the comment, can catch the edit.
  file.replace(file.find("timestamp:1700000000"), 20, "timestamp:1800000000");
  EXPECT_EQ(verify_minisign(key.pubkey(), base64_encode(bytes_of(file)), bytes_of(data)).error(),
            "trusted comment verification failed");
  EXPECT_EQ(verify_minisign("not base64!", key.sign(data), bytes_of(data)).error(), "invalid public key");
  // Valid base64 this time, but the decoded text lacks the lines of a signature file, so the
  // layout check is what refuses it.
  EXPECT_EQ(verify_minisign(key.pubkey(), base64_encode(bytes_of("garbage")), bytes_of(data)).error(),
            "invalid signature");
}

TEST(SemVer, Precedence) {
  // Each neighbouring pair pins a rule: a longer pre-release ranks above its own prefix (alpha <
  // alpha.1), numbers rank below words (alpha.1 < alpha.beta), numbers compare by value (beta.2 <
  // beta.11, where text order would say the opposite), and a pre-release ranks below its release
  // (rc.1 < 0.1.0).
  const char* ascending[] = {"0.1.0-alpha",  "0.1.0-alpha.1", "0.1.0-alpha.beta",
                             "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-rc.1",
                             "0.1.0",        "0.1.1",         "0.2.0",
                             "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemVer::parse(ascending[i]);
    auto b = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(*b, *a), 0);
  }
  // Build metadata takes no part in precedence, so the two compare as equal.
  EXPECT_EQ(compare(*SemVer::parse("1.0.0+build.5"), *SemVer::parse("1.0.0")), 0);
  // In order: a missing patch number, a "v" prefix, a leading zero, an empty pre-release, a
  // leading zero in a numeric pre-release field, a patch that is no number, and no text.
  for (const char* bad : {"1.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.x", ""}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

TEST(UpdateUrl, PlaceholdersAlsoPercentEncoded) {
  EXPECT_EQ(update_url("https://h/t/{{target}}-{{arch}}/version/v{{current_version}}", "linux", "x86_64", "0.1.0"),
            "https://h/t/linux-x86_64/version/v0.1.0");
  // %7B and %7D are the encoded braces. The second placeholder uses lower-case hex digits, since
  // both spellings are valid in a URL.
  EXPECT_EQ(update_url("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d", "linux", "x86_64", "0.1.0"),
            "https://h/linux/x86_64");
}

struct UpdaterHarness {
  // Declared first because the server and the program path are built from it; members are
  // destroyed in reverse order, so the folder also outlasts the server.
  test::TempDir dir;
  TestKey key;
  test::HttpsServer server{dir / "ca.pem"};
  std::filesystem::path program = dir / "radu-desktop";
  // What the endpoint template in options() expands to with linux, x86_64 and 0.1.0. Change the
  // two together, or the server's prepared answers no longer match the requested path.
  const std::string release_path = "/site/applications/kovaltacsms/updater/target/linux-x86_64/version/v0.1.0";

  UpdaterHarness() { std::ofstream(program) << "old program"; }
  UpdaterOptions options() const {
    UpdaterOptions o;
    o.endpoints = {
        server.url("/site/applications/kovaltacsms/updater/target/{{target}}-{{arch}}/version/v{{current_version}}")};
    o.pubkey = key.pubkey();
    o.current_version = "0.1.0";
    // Fixed instead of taken from the machine, so the path and the platform key "linux-x86_64" are
    // the same wherever the tests run.
    o.target = "linux";
    o.arch = "x86_64";
    o.ca_file = dir / "ca.pem";
    o.install_path = program;
    return o;
  }
  // The arguments go into the JSON unescaped. That holds for version numbers and base64, which
  // contain neither quotes nor backslashes.
  std::string release(std::string_view version, const std::string& signature) const {
    return R"({"version":")" + std::string(version) +
           R"(","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",)"
           R"("platforms":{"linux-x86_64":{"url":")" +
           server.url("/pkg") + R"(","signature":")" + signature + R"("}}})";
  }
  std::string program_text() const {
    std::ifstream in(program);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// Release notes are the release server's text: whatever they hold, the page reads back
// the same texts from the offer.
TEST(UpdateOfferJson, OutsideTextsReadBackUnchanged) {
  // Holds what JSON must escape (quotes, a backslash, a newline, a tab, a control character) plus
  // two- and three-byte UTF-8. The space after \x7f matters: a hex digit there, such as the "c" of
  // the next word, would be read as part of the escape.
  const std::string notes = "\"Fixes\" in C:\\radu\n\t- \x01\x7f caf\u00e9 \u20ac";
  UpdateOffer offer{"0.2.0-rc.1\"", "0.1.0", notes, "2026-12-01T10:00:00Z", "https://x/pkg", "sig"};
  auto parsed = json::parse(offer.to_json());
  ASSERT_TRUE(parsed.has_value()) << offer.to_json();
  const json::Object& o = parsed->as_object();
  // The five are available, version, currentVersion, date and body; the package address and the
  // signature are not handed to the page.
  EXPECT_EQ(o.size(), 5u);
  EXPECT_EQ(o.find("available")->as_bool(), true);
  EXPECT_EQ(o.find("version")->as_string(), "0.2.0-rc.1\"");
  EXPECT_EQ(o.find("body")->as_string(), notes);
}

TEST(Updater, NoUpdate) {
  UpdaterHarness h;
  h.server.set(h.release_path, {204, ""});
  Updater updater(h.options());
  auto checked = updater.check();
  ASSERT_TRUE(checked.has_value()) << checked.error();
  // Two layers: the outer value says the check worked, the inner one whether there is an offer. No
  // update is therefore a success with an empty inner value, not an error.
  EXPECT_FALSE(checked->has_value());
  // An offered version that is not newer is no update either.
  h.server.set(h.release_path, {200, h.release("0.1.0", "x")});
  checked = updater.check();
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_FALSE(checked->has_value());
  EXPECT_EQ(h.server.requests(), (std::vector<std::string>{h.release_path, h.release_path}));
}

TEST(Updater, AnUpdateIsDownloadedVerifiedAndInstalled) {
  UpdaterHarness h;
  const std::string package = "new program " + std::string(100000, 'p');
  h.server.set("/pkg", {200, package});
  h.server.set(h.release_path, {200, h.release("0.2.0", h.key.sign(package))});
  Updater updater(h.options());
  auto checked = updater.check();
  ASSERT_TRUE(checked.has_value()) << checked.error();
  ASSERT_TRUE(checked->has_value());
  // Refers into checked, so checked must not be reassigned while the offer is in use.
  const UpdateOffer& offer = **checked;
  EXPECT_EQ(offer.version, "0.2.0");
  EXPECT_EQ(
      offer.to_json(),
      R"({"available":true,"version":"0.2.0","currentVersion":"0.1.0","date":"2026-12-01T10:00:00Z","body":"Fixes"})");
  std::uint64_t received = 0;
  auto downloaded = updater.download(offer, [&](std::uint64_t r, std::uint64_t) { received = r; });
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
  // The last progress report must equal the full size, 12 + 100000 = 100012 bytes.
  EXPECT_EQ(received, package.size());
  // Downloading leaves the installed program alone; only install replaces it.
  EXPECT_EQ(h.program_text(), "old program");
  ASSERT_TRUE(updater.install(*downloaded));
  EXPECT_EQ(h.program_text(), package);
  struct stat st {};
  ASSERT_EQ(::stat(h.program.c_str(), &st), 0);
  // The mask drops the file-type bits. The old file was written by a plain stream without execute
  // permission, so the mode has to come from the install.
  EXPECT_EQ(st.st_mode & 0777, 0755);
}

TEST(Updater, BadSignatureIsRefused) {
  UpdaterHarness h;
  h.server.set("/pkg", {200, "tampered program"});
  // The signature is genuine but made for other bytes than those served. The check still yields an
  // offer, because the package is only fetched and verified by download.
  h.server.set(h.release_path, {200, h.release("0.2.0", h.key.sign("the signed program"))});
  Updater updater(h.options());
  auto checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());
  auto downloaded = updater.download(**checked);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error(), "the update package was refused: signature verification failed");
  EXPECT_EQ(h.program_text(), "old program");
}

TEST(Updater, FailedChecks) {
  UpdaterHarness h;
  h.server.set(h.release_path, {500, "oops"});
  auto checked = Updater(h.options()).check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "update endpoint did not respond with a successful status code");

  h.server.set(h.release_path,
               {200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"});
  checked = Updater(h.options()).check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "the release has no package for 'linux-x86_64'");

  // The certificate is checked: the test's own certificate is not in the system's store.
  auto untrusted = h.options();
  untrusted.ca_file.reset();
  checked = Updater(untrusted).check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().starts_with("update request failed: ")) << checked.error();

  // A missing key already fails the check, so no offer is made that could never be verified.
  auto no_key = h.options();
  no_key.pubkey.clear();
  EXPECT_EQ(Updater(no_key).check().error(), "updates are not configured (no public key)");
}

// Plain HTTP is refused, directly and as the target of a redirect, for the check and the
// package alike: a real plain server that would answer with an update never sees a request.
TEST(Updater, PlainHttpIsRefusedEvenWhenItWouldAnswer) {
  UpdaterHarness h;
  test::HttpsServer plain(h.dir / "plain-ca.pem", test::Scheme::http);
  const std::string package = "a package over plain http";
  plain.set("/pkg", {200, package});
  // The release and the package are correctly signed, so nothing but the plain scheme can be the
  // cause of a refusal.
  plain.set(h.release_path, {200, h.release("0.2.0", h.key.sign(package))});

  auto direct = h.options();
  direct.endpoints = {
      plain.url("/site/applications/kovaltacsms/updater/target/{{target}}-{{arch}}/version/v{{current_version}}")};
  auto checked = Updater(direct).check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().starts_with("update request failed: ")) << checked.error();

  // The third field is raw header text and brings its own line ending.
  h.server.set(h.release_path, {302, "", "Location: " + plain.url(h.release_path) + "\r\n"});
  checked = Updater(h.options()).check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().starts_with("update request failed: ")) << checked.error();

  // An offer over https whose package lies behind plain http.
  h.server.set(h.release_path, {200, h.release("0.2.0", h.key.sign(package))});
  h.server.set("/pkg", {302, "", "Location: " + plain.url("/pkg") + "\r\n"});
  Updater updater(h.options());
  checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());
  auto downloaded = updater.download(**checked);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_TRUE(downloaded.error().starts_with("update request failed: ")) << downloaded.error();
  EXPECT_TRUE(plain.requests().empty());
  // The direct attempt never reaches this server. The three entries are the redirected check, the
  // check that yields the offer, and the package request that is redirected.
  EXPECT_EQ(h.server.requests(), (std::vector<std::string>{h.release_path, h.release_path, "/pkg"}));
  EXPECT_EQ(h.program_text(), "old program");
}

// The package download is bounded by a low-speed limit, not by the check's whole-transfer
// time-out: a package that trickles in for longer than that time-out arrives; a line that
// stalls ends the download; the check keeps its time-out.
TEST(Updater, DownloadIsBoundedByALowSpeedLimit) {
  UpdaterHarness h;
  const std::string package = "slow program " + std::string(3000, 's');
  // 31 chunks 100 ms apart: at least 3.1 s, three times the check's time-out.
  test::Answer slow{200, package};
  slow.chunk = 100;
  slow.pause = std::chrono::milliseconds(100);
  h.server.set("/pkg", slow);
  h.server.set(h.release_path, {200, h.release("0.2.0", h.key.sign(package))});
  auto options = h.options();
  options.timeout_seconds = 1;
  // At 100 bytes per 100 ms the line carries roughly 1000 bytes a second, far above this floor of
  // 1, so the slow package never trips the limit.
  options.low_speed_bytes = 1;
  options.low_speed_seconds = 20;
  Updater updater(options);
  auto checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());
  auto downloaded = updater.download(**checked);
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
  EXPECT_EQ(text_of(downloaded->bytes()), package);

  // A line that stops sending: the download ends once the low-speed window passes.
  test::Answer stalled{200, package};
  stalled.stall = true;
  h.server.set("/pkg", stalled);
  options.low_speed_seconds = 1;
  // The offer from the earlier check is reused with a new Updater, which carries the shortened
  // one-second window.
  auto failed = Updater(options).download(**checked);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("update request failed: ")) << failed.error();
}

TEST(Updater, CheckKeepsItsWholeTransferTimeOut) {
  UpdaterHarness h;
  const std::string release = h.release("0.2.0", "x");
  // Released over at least 2 s, twice the check's time-out.
  test::Answer slow{200, release};
  // Sized from the text so that the duration stays much the same if the release JSON grows; the
  // added 1 keeps the chunk above zero.
  slow.chunk = release.size() / 20 + 1;
  slow.pause = std::chrono::milliseconds(100);
  h.server.set(h.release_path, slow);
  auto options = h.options();
  options.timeout_seconds = 1;
  auto checked = Updater(options).check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().starts_with("update request failed: ")) << checked.error();
}

}  // namespace
}  // namespace radu::desktop
