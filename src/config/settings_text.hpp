// The settings file as text, for an edit that keeps the operator's own text: the file is
// read as `AppConfig::load` reads it and written as `AppConfig::save` writes it, and one
// key, `[admin].password`, is set without touching any other line.
//
// Contract
// - Errors are values (a ConfigError, the same kinds and messages as load and save);
//   nothing logs.
// - `read_settings_text` and `write_settings_text` do blocking I/O and take no lock: the
//   caller serialises them against a load or save of the same file. The text functions
//   are pure.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_error.hpp"

namespace radu::config {

// The file's text: "Cannot read <path>: <cause>" when it cannot be opened or read, is
// larger than 4 MiB or is not valid UTF-8.
std::expected<std::string, ConfigError> read_settings_text(const std::filesystem::path& path);

// Writes `content` as the whole file: missing folders are created with mode 0700, the text
// goes to a temporary file in the same folder (mode 0600), is flushed and renamed over
// the path, so a reader sees the old file or the new one. A failure leaves the file as it
// was ("Cannot create dirs …", "Cannot write <path>: <cause>").
std::expected<void, ConfigError> write_settings_text(const std::filesystem::path& path, std::string_view content);

// Whether the text's administrator password is unset: the text parses as TOML, `admin`
// is absent or a table, and its `password` is absent or the empty string. nullopt when
// the text does not parse; false for a password of any other value or form.
std::optional<bool> admin_password_unset(std::string_view text);

// `text` with `[admin].password` set to `password`, every other line as it stands: the
// password line of the `[admin]` section is replaced (its indentation kept), or added
// right below the section's header, or a new `[admin]` section is added at the end.
// nullopt when the edited text would not read as the same document with only that key
// set (a form this edit does not handle, such as a dotted `admin.password` key).
std::optional<std::string> with_admin_password(std::string_view text, std::string_view password);

// The text of a settings file made for the administrator password alone: a comment that
// every other setting is at its default, then `[admin]` with that key.
std::string settings_with_admin_password_only(std::string_view password);

}  // namespace radu::config
