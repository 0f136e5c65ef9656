#pragma once
// What a front door (the headless launcher, the desktop shell) does around a server run:
// load the settings file keeping a fallback record, and resolve a relative SQLite path
// against the settings file's folder.

#include <filesystem>

#include "config/app_config.hpp"

namespace radu::server {

inline constexpr std::string_view kLaunchLogTarget = "kovalta_radu::launcher";

// Loads `path`; on any failure logs WARN with the reason and returns `fallback`.
config::AppConfig load_settings_or(const std::filesystem::path& path,
                                   const config::AppConfig& fallback);

// A relative `database.sqlite.path` becomes the same path under the folder of
// `settings_file`; an absolute one is kept.
void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& settings_file);

}  // namespace radu::server
