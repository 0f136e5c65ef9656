#include "server/launch.hpp"

#include "shared/log/log.hpp"

namespace radu::server {

config::AppConfig load_settings_or(const std::filesystem::path& path,
                                   const config::AppConfig& fallback) {
  auto loaded = config::AppConfig::load(path);
  if (!loaded) {
    log::warn(kLaunchLogTarget, "Settings not loaded, keeping the previous settings: " +
                                    loaded.error());
    return fallback;
  }
  log::info(kLaunchLogTarget, "Settings loaded from " + path.string());
  return std::move(*loaded);
}

void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& settings_file) {
  const std::filesystem::path db_path(config.database.sqlite.path);
  if (db_path.empty() || db_path.is_absolute()) return;
  config.database.sqlite.path =
      (settings_file.parent_path() / db_path).lexically_normal().string();
}

}  // namespace radu::server
