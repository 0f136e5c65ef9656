// The secrets a desktop start makes (contract: generated_secrets.hpp).
#include "desktop/core/generated_secrets.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include "desktop/core/embedded_server.hpp"
#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "infrastructure/crypto/random.hpp"
#include "shared/encoding/encoding.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop {

namespace {

// Writes `secret` as the file's JWT secret, leaving every other setting of the file as the
// file has it (environment overrides are not written). Fails when the file cannot be read,
// already holds a secret of its own, or cannot be written.
std::expected<void, std::string> persist_secret(const std::filesystem::path& path, const std::string& secret) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("Cannot read " + path_text(path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = config::AppConfig::from_toml(text);
  if (!file) return std::unexpected(file.error().message);
  if (!file->security.jwt_secret.empty()) {
    return std::unexpected(std::string("the settings file holds a secret of its own"));
  }
  file->security.jwt_secret = secret;
  if (auto saved = file->save(path); !saved) return std::unexpected(std::move(saved.error().message));
  return {};
}

}  // namespace

std::expected<std::string, std::string> random_secret() {
  auto bytes = crypto::random_bytes(kSecretBytes);
  if (!bytes) return std::unexpected(bytes.error().text);
  return encoding::to_hex(*bytes);
}

void ensure_jwt_secret(config::AppConfig& config, const std::filesystem::path& config_path,
                       const EmbeddedServerOptions& options) {
  if (!config.security.jwt_secret.empty()) return;
  auto made = options.make_secret();
  if (!made) {
    log::warn(kLogTargetServer, std::string(kSecretNotSavedPrefix) + made.error());
    return;  // the server start-up makes a secret for the run
  }
  if (auto saved = persist_secret(config_path, *made); !saved) {
    log::warn(kLogTargetServer, std::string(kSecretNotSavedPrefix) + saved.error());
  } else {
    log::info(kLogTargetServer, std::string(kSecretGeneratedPrefix) + path_text(config_path));
  }
  config.security.jwt_secret = std::move(*made);
}

std::optional<std::string> ensure_admin_password(const std::filesystem::path& config_path,
                                                 const EmbeddedServerOptions& options) {
  server::FirstStartOptions first_start;
  first_start.env = options.env;
  first_start.make_password = options.make_password;
  auto prepared = server::prepare_first_start_password(config_path, std::move(first_start));
  switch (prepared.outcome) {
    case server::FirstStartOutcome::written:
      log::info(kLogTargetServer, std::string(kAdminPasswordGeneratedPrefix) + path_text(config_path));
      return std::move(prepared.password);
    case server::FirstStartOutcome::not_written:
      log::warn(kLogTargetServer, std::string(kAdminPasswordNotSavedPrefix) + prepared.error);
      return std::nullopt;
    case server::FirstStartOutcome::not_editable:
      log::warn(kLogTargetServer, std::string(kAdminPasswordNotSavedPrefix) + std::string(kAdminPasswordFormText));
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace radu::desktop
