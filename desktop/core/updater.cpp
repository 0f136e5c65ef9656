/*
 * Finds a newer release, downloads its package, checks its signature and puts it in place of the
 * program file. `Updater::check` fills in the endpoint address, fetches the release description
 * and has `read_release` compare versions and pick the package for this platform. The resulting
 * offer goes to `Updater::download`, which yields a `VerifiedPackage` only after `verify_minisign`
 * accepts the bytes, and `Updater::install` takes that type. Both network steps share
 * `Updater::get`, which bounds size and time. Failures travel back as text in `std::expected`.
 */
#include "desktop/core/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/record.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop {

namespace {

// Keys and signatures share a layout: two algorithm letters, this id, then the payload. That makes
// 2 + 8 + 32 = 42 bytes for a key and 2 + 8 + 64 = 74 for a signature.
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines are views into `text`, whose buffer must outlive them. "a\r\nb\n" gives "a" and "b": a
// final line break adds no empty line, while an empty line in the middle is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Nineteen digits is the limit because 9999999999999999999 still fits in 64 bits, so the loop
// cannot overflow. "0" is accepted and "01" is not.
std::optional<std::uint64_t> version_number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s.front() == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Empty parts are kept ("1..2" gives "1", "" and "2"), which lets the callers reject them. An
// empty input gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Stepping over the inserted text keeps a value that itself contains `from` from being
    // replaced again without end.
    at += to.size();
  }
}

// Null covers both a missing member and one that is not a string.
const std::string* string_member(const json::Object& object, std::string_view name) {
  const json::Value* v = object.find(name);
  return v ? v->if_string() : nullptr;
}

// The flag gives one global set-up even when the first requests start on several threads at once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State that the two curl callbacks share for one request. It lives on the stack of
// `Updater::get`, and `progress` is borrowed from that call.
struct Transfer {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
  const DownloadProgress* progress = nullptr;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The limit is checked before the append, so the body never grows past it: with a limit of 10
  // and 8 bytes held, a chunk of 2 is taken and one of 3 ends the transfer.
  if (t->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // curl also calls this before any data arrives, and those calls are skipped. `total` is 0 while
  // the server has not given a length. A nonzero return would abort the transfer.
  if (t->progress && *t->progress && received > 0) {
    (*t->progress)(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total));
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

// --- versions --------------------------------------------------------------------------

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part is cut off first because it may contain "-". "1.2.3-rc.1+b-5" gives build
  // "b-5", then the identifiers "rc" and "1", then the core "1.2.3".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      // Refusing leading zeros here is also what lets `compare` order numeric identifiers by their
      // length.
      if (is_numeric(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = version_number(core[0]);
  auto minor = version_number(core[1]);
  auto patch = version_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Gives -1, 0 or 1. The build part takes no part, so "1.0.0+a" and "1.0.0+b" are equal.
int compare(const SemVer& a, const SemVer& b) {
  const auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A version with a pre-release part precedes the same version without one.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const bool an = is_numeric(a.pre[i]), bn = is_numeric(b.pre[i]);
    int c = 0;
    if (an && bn) {
      // Without leading zeros the longer number is the larger one, and equal lengths sort as text:
      // "9" precedes "10", and "10" precedes "11". No conversion is needed, so an identifier of
      // any length works.
      c = cmp(a.pre[i].size(), b.pre[i].size());
      if (c == 0) c = cmp(a.pre[i], b.pre[i]);
    } else if (an != bn) {
      c = an ? -1 : 1;  // numeric identifiers come first
    } else {
      c = cmp(a.pre[i], b.pre[i]);
    }
    if (c) return c;
  }
  // When all shared identifiers are equal, the shorter list comes first: "rc" precedes "rc.1".
  return cmp(a.pre.size(), b.pre.size());
}

// --- signatures --------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Each group of four characters gives at most three bytes; the extra three cover the division's
  // rounding. The real length is set after decoding.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are skipped, so a space or line break stops the decoder. Since `end` is passed,
  // libsodium reports the stopping point instead of failing, and the comparison with the text's
  // end is what refuses leftovers.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // The length from libsodium includes a terminating zero: 3 bytes need 4 characters plus 1.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Both text arguments are the base64 form of a whole minisign file, whose lines hold base64 again,
// hence the two rounds of decoding. The data's signature is checked first, then the one covering
// the comment; both must pass.
std::expected<void, std::string> verify_minisign(std::string_view pubkey_b64, std::string_view signature_b64,
                                                 std::span<const std::uint8_t> data) {
  // A result of 1 means the library was already initialised, so only a negative one is a failure.
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library failed to start"));
  const auto key_file = base64_decode(pubkey_b64);
  if (!key_file) return std::unexpected(std::string("invalid public key"));
  const auto key_lines = lines_of(as_text(*key_file));
  if (key_lines.size() < 2 || !key_lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(std::string("invalid public key"));
  }
  const auto key = base64_decode(key_lines[1]);
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return std::unexpected(std::string("invalid public key"));
  }
  const std::uint8_t* key_id = key->data() + 2;
  const std::uint8_t* public_key = key->data() + 2 + kKeyIdBytes;

  const auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return std::unexpected(std::string("invalid signature"));
  const auto sig_lines = lines_of(as_text(*sig_file));
  // The four lines are a comment, the signature, a second comment and the signature over that
  // comment.
  if (sig_lines.size() < 4 || !sig_lines[0].starts_with(kUntrustedPrefix) ||
      !sig_lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("invalid signature"));
  }
  const auto sig = base64_decode(sig_lines[1]);
  const auto global = base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string("invalid signature"));
  }
  // "ED" signs a 64-byte BLAKE2b hash of the data and "Ed" signs the data itself; only the case of
  // the second letter tells them apart.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) {
    return std::unexpected(std::string("unsupported signature algorithm"));
  }
  // The id only picks out a mismatched key early, for a clearer message; the proof is the check
  // below.
  if (std::memcmp(sig->data() + 2, key_id, kKeyIdBytes) != 0) {
    return std::unexpected(std::string("the signature was made with another key"));
  }
  const std::uint8_t* signature = sig->data() + 2 + kKeyIdBytes;
  bool valid = false;
  if (prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(signature, digest, sizeof digest, public_key) == 0;
  } else {
    valid = crypto_sign_verify_detached(signature, data.data(), data.size(), public_key) == 0;
  }
  if (!valid) return std::unexpected(std::string("signature verification failed"));
  const std::string_view trusted = sig_lines[2].substr(kTrustedPrefix.size());
  // The second signature covers the 64 signature bytes followed by the comment text without its
  // prefix or line ending, which ties the comment to this very signature.
  std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), public_key) != 0) {
    return std::unexpected(std::string("trusted comment verification failed"));
  }
  return {};
}

// --- the release --------------------------------------------------------------------------

std::string update_url(std::string_view endpoint, std::string_view target, std::string_view arch,
                       std::string_view current_version) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> names[] = {
      {"target", target}, {"arch", arch}, {"current_version", current_version}};
  // Placeholders are also matched with their braces percent-encoded, in either letter case. With
  // target "linux" and arch "x86_64", "{{target}}-%7B%7Barch%7D%7D" becomes "linux-x86_64".
  for (const auto& [name, value] : names) {
    const std::string n(name);
    replace_all(url, "{{" + n + "}}", value);
    replace_all(url, "%7B%7B" + n + "%7D%7D", value);
    replace_all(url, "%7b%7b" + n + "%7d%7d", value);
  }
  return url;
}

namespace {

// An offer as the page reads it, written in declaration order.
struct PageUpdateOffer {
  bool available = true;
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
};

constexpr auto json_describe(json::tag<PageUpdateOffer>) {
  using T = PageUpdateOffer;
  return json::record("PageUpdateOffer", json::member("available", &T::available), json::member("version", &T::version),
                      json::member("currentVersion", &T::current_version), json::member("date", &T::date),
                      json::member("body", &T::body));
}

}  // namespace

// The page gets neither the package's address nor its signature; those stay in the offer.
std::string UpdateOffer::to_json() const {
  return json::to_text(PageUpdateOffer{true, version, current_version, pub_date, notes}, json::Order::Declaration);
}

// There are three outcomes: an error, an empty optional when nothing newer is offered, and an
// offer.
std::expected<std::optional<UpdateOffer>, std::string> read_release(std::string_view body, std::string_view platform,
                                                                    std::string_view current) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected("invalid release description: " + parsed.error().to_string());
  const json::Object* release = parsed->if_object();
  if (!release) return std::unexpected(std::string("invalid release description: not an object"));
  const std::string* version = string_member(*release, "version");
  if (!version) return std::unexpected(std::string("invalid release description: no version"));
  const auto offered = SemVer::parse(*version);
  const auto running = SemVer::parse(current);
  if (!offered || !running) {
    return std::unexpected("invalid release description: version '" + utf8_lossy(*version) + "'");
  }
  // Equal versions give no offer. Because this precedes the package lookup, a release that is not
  // newer is no error even if it lacks this platform.
  if (compare(*offered, *running) <= 0) return std::optional<UpdateOffer>{};

  // Without a "platforms" member the release object itself holds the url and signature. With one,
  // a missing or non-object entry for this platform is an error.
  const json::Object* package = release;
  if (const json::Value* platforms = release->find("platforms")) {
    const json::Object* all = platforms->if_object();
    const json::Value* entry = all ? all->find(platform) : nullptr;
    package = entry ? entry->if_object() : nullptr;
    if (!package) {
      return std::unexpected("the release has no package for '" + std::string(platform) + "'");
    }
  }
  const std::string* url = string_member(*package, "url");
  const std::string* signature = string_member(*package, "signature");
  if (!url || !signature) {
    return std::unexpected(std::string("invalid release description: no url or signature"));
  }
  UpdateOffer offer;
  offer.version = *version;
  offer.current_version = std::string(current);
  // Notes and date are optional; a missing one leaves the field as it was constructed.
  if (const auto* notes = string_member(*release, "notes")) offer.notes = *notes;
  if (const auto* date = string_member(*release, "pub_date")) offer.pub_date = *date;
  offer.url = *url;
  offer.signature = *signature;
  return std::optional<UpdateOffer>{std::move(offer)};
}

// --- transfers -----------------------------------------------------------------------------

std::expected<HttpAnswer, std::string> Updater::get(const std::string& url, std::size_t max_bytes, Bound bound,
                                                    const DownloadProgress& progress) const {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("update request failed: no HTTP client"));
  Transfer transfer;
  transfer.max_bytes = max_bytes;
  transfer.progress = &progress;
  // curl writes here during the transfer, so the buffer has to live until `curl_easy_perform`
  // returns.
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to https as well, and at most five are followed.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options_.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file->c_str());
  // A release description gets a limit on its total time. A package may take as long as it needs,
  // and is dropped only when its rate stays below `low_speed_bytes` per second for
  // `low_speed_seconds`.
  if (bound == Bound::whole_transfer) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.timeout_seconds);
  } else {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.low_speed_seconds);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // Keeps curl from using signals for its timeouts, which would affect the whole multi-threaded
  // process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "KovaltaRADU/0.1.0");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // curl calls the progress function only when this option is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(c);
  // Checked before `code`, because curl would report the refused chunk as a plain write error.
  if (transfer.too_large) return std::unexpected(std::string("update request failed: answer too large"));
  if (code != CURLE_OK) {
    return std::unexpected("update request failed: " + std::string(error[0] ? error : curl_easy_strerror(code)));
  }
  HttpAnswer answer;
  // An HTTP error status is still an answer here; the callers judge it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check() const {
  if (options_.pubkey.empty()) return std::unexpected(std::string(kUpdateNotConfigured));
  std::string last_error = "no update endpoint";
  const std::string platform = options_.target + "-" + options_.arch;
  // Only a failed transfer moves on to the next endpoint. The first one that answers decides the
  // result, even with an error status or a malformed description.
  for (const auto& endpoint : options_.endpoints) {
    const std::string url = update_url(endpoint, options_.target, options_.arch, options_.current_version);
    auto answer = get(url, options_.max_release_bytes);
    if (!answer) {
      log::warn(kLogTargetUpdater, "[desktop] Update endpoint not reached: " + answer.error());
      last_error = answer.error();
      continue;
    }
    // Status 204 means no update. It lies inside the 2xx range, so it must be handled before
    // `read_release`, which would fail on the empty body.
    if (answer->status == 204) return std::optional<UpdateOffer>{};
    if (answer->status < 200 || answer->status > 299) {
      return std::unexpected(std::string(kUpdateStatusError));
    }
    return read_release(answer->body, platform, options_.current_version);
  }
  return std::unexpected(std::move(last_error));
}

std::expected<VerifiedPackage, std::string> Updater::download(const UpdateOffer& offer,
                                                              const DownloadProgress& progress) const {
  if (options_.pubkey.empty()) return std::unexpected(std::string(kUpdateNotConfigured));
  auto answer = get(offer.url, options_.max_package_bytes, Bound::low_speed, progress);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected("package download failed with status " + std::to_string(answer->status));
  }
  std::vector<std::uint8_t> bytes(answer->body.begin(), answer->body.end());
  // The signature is checked over the same bytes that are then moved into the package, so nothing
  // is read again in between.
  if (auto verified = verify_minisign(options_.pubkey, offer.signature, bytes); !verified) {
    return std::unexpected("the update package was refused: " + verified.error());
  }
  return VerifiedPackage(std::move(bytes));
}

std::expected<void, std::string> Updater::install(const VerifiedPackage& package) const {
  const auto& target = options_.install_path;
  if (target.empty()) return std::unexpected(std::string("no program file to update"));
  const auto fail = [&](std::string_view what, int err) {
    return std::unexpected("Cannot install the update to " + path_text(target) + ": " + std::string(what) + ": " +
                           std::strerror(err));
  };
  // The temporary file sits in the target's folder, since `rename` works only within one file
  // system. `mkstemp` replaces the X characters in place.
  std::string temp = target.string() + ".update-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("create", errno);
  const auto bytes = package.bytes();
  std::size_t written = 0;
  // `write` may take fewer bytes than asked, so each round continues at `written`; an interrupted
  // call is simply repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // `errno` is saved first because `close` and `unlink` may overwrite it.
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail("write", err);
    }
    written += static_cast<std::size_t>(n);
  }
  // `mkstemp` creates the file without execute permission, so the mode is set here. The sync comes
  // before the rename so that a crash does not leave the program's name on unwritten data.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail("write", err);
  }
  ::close(fd);
  // The rename swaps the file in one step: the old program stays in place until then, and on
  // failure it is untouched and the temporary file is removed.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("replace", err);
  }
  return {};
}

}  // namespace radu::desktop
