// The settings file: default path, load with environment
// overrides and validation, atomic save with owner-only permissions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "config/app_config.hpp"
#include "config/settings_text.hpp"
#include "shared/encoding/utf8.hpp"
#include "shared/utils/address_range.hpp"

namespace radu::config {
namespace fs = std::filesystem;

namespace {

// Failure texts of the settings file (each followed by ": " and the cause).
constexpr std::string_view kCannotRead = "Cannot read ";
// The largest station message (the OCPP server's message limit): the unfinished message
// budget holds at least one.
constexpr std::uint64_t kWholeMessageBytes = 4 * 1024 * 1024;
// Lower bound of the waiting command budget: with less, one command as large as a whole request
// body could not wait at all.
constexpr std::uint64_t kWholeRestBodyBytes = 1024 * 1024;
// Lower bound of both device report budgets, the one per station and the one for all stations.
constexpr std::uint64_t kMinDeviceReportBytes = 1024 * 1024;
constexpr std::string_view kInvalidToml = "Invalid TOML in ";
constexpr std::string_view kCannotCreateDirs = "Cannot create dirs ";
constexpr std::string_view kSerializationError = "Serialization error: ";
constexpr std::string_view kCannotWrite = "Cannot write ";
// Shared by the file reader and the environment overrides, so both name this cause in the same
// words.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// Put before each violation, the first included, so the list starts on a line of its own below the
// prefix.
constexpr std::string_view kViolationSeparator = "\n  \u2022 ";

// Settings folder and file names below the base folder.
constexpr std::string_view kAppFolder = "kovalta-csms";
constexpr std::string_view kFileName = "config.toml";

// A settings file larger than this is refused as unreadable.
constexpr std::size_t kMaxSettingsFileBytes = 4u << 20;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Takes the saved error number instead of reading errno, since calls made in between may have
// changed it.
std::string errno_text(int err) { return std::generic_category().message(err); }

// For example, kCannotRead, "a.toml" and "Permission denied" give "Cannot read a.toml: Permission
// denied".
std::string failure(std::string_view prefix, const fs::path& what, std::string_view cause) {
  std::string out(prefix);
  out += what.string();
  out += ": ";
  out += cause;
  return out;
}

// Creates `folder` and every missing folder above it, each new one with mode
// 0700. Folders that exist are left as they are.
std::expected<void, ConfigError> create_folders(const fs::path& folder) {
  fs::path prefix;
  // Iterating a path yields its parts, so "/a/b" is tried as "/", "/a" and "/a/b". Folders made
  // before a failure stay.
  for (const auto& part : folder) {
    prefix /= part;
    // Creating first and looking only on failure leaves no gap between a check and the creation: a
    // folder that another process makes meanwhile just shows up as EEXIST.
    if (::mkdir(prefix.c_str(), kFolderMode) == 0) {
      ::chmod(prefix.c_str(), kFolderMode);  // independent of the umask
      continue;
    }
    // Kept before stat, which may overwrite errno.
    const int err = errno;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder. A dangling link fails
    // here and is reported below with the error of mkdir.
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      // ENOTDIR replaces EEXIST here, because "File exists" would not tell that something other
      // than a folder is in the way.
      return std::unexpected(ConfigError::unwritable(failure(kCannotCreateDirs, folder, errno_text(ENOTDIR))));
    }
    return std::unexpected(ConfigError::unwritable(failure(kCannotCreateDirs, folder, errno_text(err))));
  }
  return {};
}

// Loops because write may take only part of the data. On false, errno still holds the cause, which
// the caller reads.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // If 4096 of 10000 bytes were taken, the next round goes on with the remaining 5904.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `content` to a temporary file beside `path` (mode 0600), flushes it
// to disk and renames it over `path`.
std::expected<void, ConfigError> write_atomically(const fs::path& path, std::string_view content) {
  // The temporary file must be in the target's own folder, because rename works only within one
  // file system. A bare file name means the current folder.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp replaces the six X in place, so it needs a writable buffer ending in a null
  // character; afterwards name holds the real file name.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(ConfigError::unwritable(failure(kCannotWrite, path, errno_text(errno))));
  // Removes the temporary file and leaves the target as it was. The error number comes in as a
  // value, so unlink cannot change what is reported.
  const auto fail = [&](int err) -> std::expected<void, ConfigError> {
    ::unlink(name.data());
    return std::unexpected(ConfigError::unwritable(failure(kCannotWrite, path, errno_text(err))));
  };
  // The mode is set before the first byte is written, so the secrets in the content do not pass
  // through a file with wider rights. The flush has to come before the rename: otherwise a crash
  // could leave the final name on a file whose data never reached the disk.
  if (::fchmod(fd, kFileMode) != 0 || !write_all(fd, content) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  // close can still report a failed write, so the rename waits for its result.
  if (::close(fd) != 0) return fail(errno);
  // The replacement is one step: a reader opening the path gets the old content or the new, not a
  // mixture. If path is a symbolic link, the link itself is replaced.
  if (::rename(name.data(), path.c_str()) != 0) return fail(errno);
  // Make the rename durable; a failure here does not undo the save.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Reads the whole file or fails with an "unreadable" error; each way out after a successful open
// closes the descriptor.
std::expected<std::string, ConfigError> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ConfigError::unreadable(failure(kCannotRead, path, errno_text(errno))));
  std::string content;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(ConfigError::unreadable(failure(kCannotRead, path, errno_text(err))));
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
    // Counted while reading instead of asked from stat, so the limit also holds for a file that
    // grows meanwhile. Exactly 4194304 bytes pass, and memory use goes past that by one buffer at
    // most.
    if (content.size() > kMaxSettingsFileBytes) {
      ::close(fd);
      return std::unexpected(ConfigError::unreadable(failure(kCannotRead, path, "file is larger than 4 MiB")));
    }
  }
  ::close(fd);
  // Checked on the whole text, since a character of several bytes may be split between two reads.
  if (!encoding::is_valid_utf8(content)) {
    return std::unexpected(ConfigError::unreadable(failure(kCannotRead, path, kNotUtf8)));
  }
  return content;
}

// Lower-casing for the validation comparisons. Full Unicode lower-casing maps
// only two non-ASCII characters onto ASCII at all (U+212A KELVIN SIGN onto "k",
// U+0130 onto "i" plus a non-ASCII combining dot); no valid value holds a "k",
// so ASCII lower-casing gives exactly the same comparison results.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives an empty text when the value is valid and the full message when it is not; add in validate
// drops the empty ones. Log format "xml" gives: Invalid log format 'xml'. Valid: ["text", "json"].
template <std::size_t N>
std::string one_of_violation(std::string_view lead, std::string_view value,
                             const std::array<std::string_view, N>& valid) {
  // Only the value is folded, so the entries of valid must be in lower case. The message below
  // quotes the value as it was given.
  const std::string folded = lower(value);
  for (const auto v : valid) {
    if (folded == v) return {};
  }
  std::string out(lead);
  out += " '";
  out += value;
  out += "'. Valid: [";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += valid[i];
    out += '"';
  }
  out += ']';
  return out;
}

// The order of these lists is the order shown in the message. An entry with a "k" would break the
// assumption that lower relies on.
constexpr std::array<std::string_view, 5> kLogLevels{"error", "warn", "info", "debug", "trace"};
constexpr std::array<std::string_view, 2> kLogFormats{"text", "json"};
constexpr std::array<std::string_view, 3> kWsAuthModes{"none", "basic", "certificate"};
constexpr std::array<std::string_view, 2> kUnknownIdTagsChoices{"accept", "reject"};

}  // namespace

// Keeps "not set" (nullopt) apart from "set but empty" (an empty string), a difference
// apply_env_overrides depends on. The value is copied at once, because a later change of the
// environment may invalidate the pointer from getenv.
EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

fs::path AppConfig::default_path() { return default_path(process_environment()); }

fs::path AppConfig::default_path(const EnvLookup& env) {
  fs::path base;
  // A relative XDG_CONFIG_HOME is passed over like an empty one, and HOME is tried next.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = fs::path(*home) / ".config";
  } else {
    // With neither variable usable, the settings live below the current folder.
    base = ".";
  }
  return base / kAppFolder / kFileName;
}

// Takes decimal digits with at most one leading plus: "+8080" gives 8080 and "0080" gives 80,
// while "", "+", "-1", " 80" and "65536" give nullopt. Zero is accepted.
std::optional<std::uint16_t> parse_port_override(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65535 before the next one and 655359 after it;
    // a text of any length cannot overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::expected<void, ConfigError> AppConfig::apply_env_overrides(const EnvLookup& env) {
  // The first override that cannot be read fails, by name: a start must not go on with
  // the file's value in its place. Texts are not quoted: some of them are secrets.
  std::optional<std::string> fault;
  const auto unreadable = [&](const char* name, std::string_view why) {
    // The first fault is kept; later overrides are still tried but do not replace it.
    if (!fault) fault = std::string(kEnvOverrideUnreadablePrefix) + name + ": " + std::string(why);
  };
  // Without empty_is_unset, a variable that is set but empty clears the field: an empty
  // OCPP_DB_PASSWORD wipes the password from the file.
  const auto text = [&](const char* name, std::string& field, bool empty_is_unset = false) {
    auto value = env(name);
    if (!value || (empty_is_unset && value->empty())) return;
    if (!encoding::is_valid_utf8(*value)) return unreadable(name, kNotUtf8);
    field = std::move(*value);
  };
  const auto port = [&](const char* name, std::uint16_t& field) {
    auto value = env(name);
    if (!value) return;
    if (!encoding::is_valid_utf8(*value)) return unreadable(name, kNotUtf8);
    auto p = parse_port_override(*value);
    if (!p) return unreadable(name, "\"" + *value + "\" is not a port (a whole number from 0 to 65535)");
    field = *p;
  };
  // An empty variable leaves the file's secret in force instead of blanking it.
  text("OCPP_JWT_SECRET", security.jwt_secret, /*empty_is_unset=*/true);
  text("OCPP_DB_PASSWORD", database.postgres.password);
  text("OCPP_ADMIN_PASSWORD", admin.password);
  text("OCPP_ADMIN_USERNAME", admin.username);
  text("OCPP_ADMIN_EMAIL", admin.email);
  text("OCPP_LOG_LEVEL", logging.level);
  text("OCPP_LOG_FORMAT", logging.format);
  port("OCPP_API_PORT", server.api_port);
  port("OCPP_WS_PORT", server.ws_port);
  // Overrides that could be read have been applied by now, so after an error the record may be
  // partly changed; load discards it.
  if (fault) return std::unexpected(ConfigError::env_override(std::move(*fault)));
  return {};
}

std::expected<void, ConfigError> AppConfig::validate() const { return validate(std::cerr); }

// Gathers all violations and reports them in one error, so a user can correct the settings in one
// go. The warnings stream receives just the notice about a missing JWT secret.
std::expected<void, ConfigError> AppConfig::validate(std::ostream& warnings) const {
  std::vector<std::string> violations;
  const auto add = [&](std::string text) {
    if (!text.empty()) violations.push_back(std::move(text));
  };
  // Hosts are compared as texts, without resolving them; the same port on two different host texts
  // passes.
  if (server.api_port == server.ws_port && server.api_host == server.ws_host) {
    add("API port (" + std::to_string(server.api_port) + ") and WebSocket port (" + std::to_string(server.ws_port) +
        ") must be different when bound to the same host");
  }
  if (server.heartbeat_interval < 10) {
    add("Heartbeat interval (" + std::to_string(server.heartbeat_interval) + ") must be at least 10 seconds");
  }
  if (server.shutdown_timeout < 5) {
    add("Shutdown timeout (" + std::to_string(server.shutdown_timeout) + ") must be at least 5 seconds");
  }
  if (server.max_http_connections < 1) {
    add("HTTP connection cap (" + std::to_string(server.max_http_connections) + ") must be at least 1");
  }
  if (server.max_unfinished_message_bytes < kWholeMessageBytes) {
    add("Unfinished message budget (" + std::to_string(server.max_unfinished_message_bytes) +
        " bytes) must be at least " + std::to_string(kWholeMessageBytes) + " bytes (one whole message)");
  }
  if (server.max_waiting_command_bytes < kWholeRestBodyBytes) {
    add("Waiting command budget (" + std::to_string(server.max_waiting_command_bytes) + " bytes) must be at least " +
        std::to_string(kWholeRestBodyBytes) + " bytes (one whole request body)");
  }
  // The two budgets are compared with each other only once both reach the minimum, so one mistake
  // gives one message. 64 MiB a station with 32 MiB in all ends in the second branch.
  if (server.max_device_report_bytes_per_station < kMinDeviceReportBytes ||
      server.max_device_report_bytes < kMinDeviceReportBytes) {
    add("Device report budgets (" + std::to_string(server.max_device_report_bytes_per_station) + " bytes a station, " +
        std::to_string(server.max_device_report_bytes) + " bytes in all) must be at least " +
        std::to_string(kMinDeviceReportBytes) + " bytes each");
  } else if (server.max_device_report_bytes_per_station > server.max_device_report_bytes) {
    add("Device report budget of a station (" + std::to_string(server.max_device_report_bytes_per_station) +
        " bytes) must not exceed the budget of all stations (" + std::to_string(server.max_device_report_bytes) +
        " bytes)");
  }
  if (security.jwt_secret.empty() && database.driver == DbType::postgres) {
    // Every server on one database must sign with the same secret: a random one per run
    // would sign every operator out whenever another server takes over.
    add(std::string(kPostgresNeedsJwtSecretText));
  } else if (security.jwt_secret.empty()) {
    // A notice, not a violation: with SQLite the settings stay valid without a secret.
    warnings << kNoJwtSecretWarning << std::flush;
  } else if (security.jwt_secret.size() < 16) {
    // Reports the length, which is counted in bytes, and not the secret itself.
    add("JWT secret must be at least 16 characters (got " + std::to_string(security.jwt_secret.size()) + ")");
  }
  // The upper bound of 720 hours is 30 days.
  if (security.jwt_expiration_hours < 1 || security.jwt_expiration_hours > 720) {
    add("JWT expiration (" + std::to_string(security.jwt_expiration_hours) + " hours) must be between 1 and 720");
  }
  if (security.notification_streams_per_user < 1 ||
      security.notification_streams_per_user > kNotificationStreamPlaces) {
    add("Notification streams per user (" + std::to_string(security.notification_streams_per_user) +
        ") must be between 1 and " + std::to_string(kNotificationStreamPlaces));
  }
  if (ws_auth.auth_failed_ids_per_minute < 1) {
    add("Failed charge point ids per minute (" + std::to_string(ws_auth.auth_failed_ids_per_minute) +
        ") must be at least 1");
  }
  if (database.driver == DbType::postgres && database.postgres.password.empty()) {
    add("PostgreSQL password must not be empty");
  }
  // The administrator password is checked where it is used: by the start that creates
  // the first administrator (a file without one loads, so that later starts need none).
  add(one_of_violation("Invalid log level", logging.level, kLogLevels));
  add(one_of_violation("Invalid log format", logging.format, kLogFormats));
  add(one_of_violation("Invalid ws_auth.mode", ws_auth.mode, kWsAuthModes));
  // The parsed ranges are not kept; this only finds out whether the entries can be read.
  if (auto proxies = utils::AddressRanges::parse(server.trusted_proxies); !proxies) {
    add("Invalid server.trusted_proxies entry: " + proxies.error());
  }
  if ((tls.ws || tls.api) && (tls.cert_file.empty() || tls.key_file.empty())) {
    add("TLS on a listener (tls.ws or tls.api) needs tls.cert_file and tls.key_file");
  }
  // Folded like the check of the mode above, so "Certificate" brings the same demands as
  // "certificate".
  if (lower(ws_auth.mode) == "certificate" && (!tls.ws || tls.client_ca_file.empty())) {
    add("ws_auth.mode \"certificate\" needs tls.ws = true and a tls.client_ca_file (the authority of the "
        "station certificates)");
  }
  add(one_of_violation("Invalid security.unknown_id_tags", security.unknown_id_tags, kUnknownIdTagsChoices));

  if (violations.empty()) return {};
  std::string text(kValidationFailedPrefix);
  for (const auto& v : violations) {
    text += kViolationSeparator;
    text += v;
  }
  return std::unexpected(ConfigError::validation(std::move(text)));
}

std::expected<AppConfig, ConfigError> AppConfig::load(const fs::path& path) {
  return load(path, process_environment(), std::cerr);
}

// The order matters: the file or the defaults first, then the environment, then validation of the
// result. A file lacking a required secret can therefore pass when the environment supplies it.
std::expected<AppConfig, ConfigError> AppConfig::load(const fs::path& path, const EnvLookup& env,
                                                      std::ostream& warnings) {
  AppConfig config;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    // Only ENOENT counts as missing. Treating, say, a denied access the same way would go on to
    // save defaults over settings that may exist.
    if (err != ENOENT) return std::unexpected(ConfigError::unreadable(failure(kCannotRead, path, errno_text(err))));
    // Missing: write the defaults (before any override) and go on with them.
    if (auto saved = config.save(path); !saved) return std::unexpected(saved.error());
  } else {
    auto text = read_file(path);
    if (!text) return std::unexpected(text.error());
    auto parsed = AppConfig::from_toml(*text);
    // The reading's kind stays: the path only adds where the text came from.
    if (!parsed)
      return std::unexpected(ConfigError{parsed.error().kind, failure(kInvalidToml, path, parsed.error().message)});
    config = std::move(*parsed);
  }
  if (auto applied = config.apply_env_overrides(env); !applied) return std::unexpected(applied.error());
  // Defaults saved for a missing file stay on disk even if this check fails, so there is a file to
  // edit.
  if (auto valid = config.validate(warnings); !valid) return std::unexpected(valid.error());
  return config;
}

std::expected<std::string, ConfigError> read_settings_text(const fs::path& path) { return read_file(path); }

// Creates the folders above path first; a bare file name has none and goes straight to the write.
std::expected<void, ConfigError> write_settings_text(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    if (auto made = create_folders(path.parent_path()); !made) return made;
  }
  return write_atomically(path, content);
}

std::expected<void, ConfigError> AppConfig::save(const fs::path& path) const {
  // The text is made in full before the disk is touched, so a failure here leaves the present file
  // as it is.
  auto toml = to_toml();
  if (!toml) {
    std::string text(kSerializationError);
    text += toml.error().message;
    return std::unexpected(ConfigError::serialization(std::move(text)));
  }
  std::string content(kSettingsFileHeader);
  content += *toml;
  return write_settings_text(path, content);
}

OcppServerConfig AppConfig::ocpp_server_config() const {
  // The values go by position and must follow the member order of OcppServerConfig: host,
  // heartbeat_interval, port. The host is copied, so later edits of the settings do not reach the
  // result.
  return OcppServerConfig{server.ws_host, server.heartbeat_interval, server.ws_port};
}

}  // namespace radu::config
