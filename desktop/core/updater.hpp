// The self-update: check the update endpoint, download the offered package, verify its
// minisign signature against the configured public key, and install it.
//
// The endpoint answers 204 (no update) or a release description: `version`, `notes`,
// `pub_date`, and `url` with `signature` either directly or under `platforms`, keyed
// "<target>-<arch>". An update is offered when its version is greater than the running one.
// HTTPS only, with certificate verification; the package is installed only when its
// signature verifies. Nothing here downloads or installs on its own: the page asks for
// each step after the operator has confirmed it.
//
// Thread safety: the functions block (network, files); call them off the UI thread. An
// `Updater` is immutable and may be used from several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radu::desktop {

inline constexpr std::string_view kUpdateStatusError = "update endpoint did not respond with a successful status code";
inline constexpr std::string_view kUpdateNotConfigured = "updates are not configured (no public key)";

#if defined(__x86_64__)
inline constexpr std::string_view kUpdateArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdateArch = "aarch64";
#else
inline constexpr std::string_view kUpdateArch = "unknown";
#endif
inline constexpr std::string_view kUpdateTarget = "linux";

// A semantic version (major.minor.patch, optional pre-release and build parts).
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers
  std::string build;

  static std::optional<SemVer> parse(std::string_view text);
  // Precedence; the build part does not count.
  friend int compare(const SemVer& a, const SemVer& b);
};

// Verifies a minisign signature: `pubkey_b64` is the Base64 text of a minisign public-key
// file, `signature_b64` the Base64 text of a minisign signature file. Both the signature of
// the data (plain "Ed" or pre-hashed "ED") and the global signature of the trusted comment
// must verify with the key, and the key ids must match.
std::expected<void, std::string> verify_minisign(std::string_view pubkey_b64, std::string_view signature_b64,
                                                 std::span<const std::uint8_t> data);

// Standard Base64 with padding (whitespace is not accepted).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The endpoint with "{{target}}", "{{arch}}" and "{{current_version}}" replaced, also where
// they stand percent-encoded.
std::string update_url(std::string_view endpoint, std::string_view target, std::string_view arch,
                       std::string_view current_version);

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;

  // {"available":true,"version":…,"currentVersion":…,"date":…,"body":…} for the page.
  std::string to_json() const;
};

// The release description; nullopt when it offers no newer version.
std::expected<std::optional<UpdateOffer>, std::string> read_release(std::string_view body, std::string_view platform,
                                                                    std::string_view current);

struct HttpAnswer {
  long status = 0;
  std::string body;
};

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::string target{kUpdateTarget};
  std::string arch{kUpdateArch};
  std::optional<std::filesystem::path> ca_file;  // default: the system's trust store
  // The version check ends after this many seconds in all.
  long timeout_seconds = 30;
  // The package download has no whole-transfer limit (a large package on a slow line takes
  // long); it ends when fewer than `low_speed_bytes` a second arrive for
  // `low_speed_seconds` seconds.
  long low_speed_bytes = 1024;
  long low_speed_seconds = 30;
  std::size_t max_release_bytes = 64 * 1024;
  std::size_t max_package_bytes = 512u * 1024 * 1024;
  std::filesystem::path install_path;  // the program file that an update replaces
};

// Progress of a download: total length (0 when unknown) and the length received so far.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// A downloaded package whose signature has verified; only `Updater::download` makes one.
class VerifiedPackage {
 public:
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  friend class Updater;
  explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  // Asks the endpoints in turn; the first that answers decides.
  std::expected<std::optional<UpdateOffer>, std::string> check() const;
  // Downloads the package of `offer` and verifies its signature.
  std::expected<VerifiedPackage, std::string> download(const UpdateOffer& offer,
                                                       const DownloadProgress& progress = {}) const;
  // Replaces the program file with the package (a new file in the same folder, renamed
  // over it).
  std::expected<void, std::string> install(const VerifiedPackage& package) const;

  // How long a transfer may take: the check's whole-transfer time-out, or the download's
  // low-speed limit.
  enum class Bound { whole_transfer, low_speed };

  // A GET over HTTPS with certificate verification; at most `max_bytes` of body.
  std::expected<HttpAnswer, std::string> get(const std::string& url, std::size_t max_bytes,
                                             Bound bound = Bound::whole_transfer,
                                             const DownloadProgress& progress = {}) const;

 private:
  UpdaterOptions options_;
};

}  // namespace radu::desktop
