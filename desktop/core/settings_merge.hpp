#pragma once
// The settings as the page and a run see them: what a save of the page's record writes
// (the file's own values with the page's changes), the record the page is shown (its
// secrets masked, and put back when a save returns the mask), and the run's CORS list
// with the window's own origin.
//
// Thread safety: pure functions but `merge_page_changes`, which reads the settings file;
// the embedded server calls them on runtime threads with its state's mutex held.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"

namespace radu::desktop {

// What the page sees in place of a configured secret.
inline constexpr std::string_view kSecretPlaceholder = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// What a save writes: the file's own values with the page's changes to what it was shown
// (the held record, which carries the environment's overrides, a generated secret and the
// resolved SQLite path). A value the page left as shown is written as the file has it.
// When the file cannot be read, the held record stands in for it, with every member that
// the environment overrides put back to its default.
std::expected<config::AppConfig, std::string> merge_page_changes(const config::AppConfig& page,
                                                                 const config::AppConfig& shown,
                                                                 const std::filesystem::path& path,
                                                                 const config::EnvLookup& env);

// The record with every configured secret replaced by the placeholder.
config::AppConfig mask_secrets(config::AppConfig config);
// Puts the held secrets back where `incoming` carries the placeholder.
void restore_secrets(config::AppConfig& incoming, const config::AppConfig& held);

// The CORS list of a run: unchanged when it admits any origin (empty, or an entry "*"
// after trimming SP and HTAB, as the router reads it); otherwise `origin` is added when
// it is not listed already.
void admit_origin(std::vector<std::string>& allowed_origins, std::string_view origin);

}  // namespace radu::desktop
