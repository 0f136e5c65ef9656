// ConfigError: the one error value of the settings layer (the TOML and JSON forms, the
// settings file, the environment overrides and validation). A kind that callers decide
// by and the human-readable message that the launcher prints and the desktop shows; the
// message is the whole text, no prefix is added for the kind.
//
//   ConfigError::unknown_key("unknown setting `mod`, expected one of … (key `ws_auth.mod`, line 2, column 1)")
//
// A plain value: copies share nothing; the factories are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace radu::config {

enum class ConfigErrorKind : std::uint8_t {
  Unreadable,     // the settings file cannot be examined, opened or read, is too large or not UTF-8
  Parse,          // the text is not TOML (or, for the JSON form, not JSON)
  UnknownKey,     // a key or section that the record does not have
  InvalidValue,   // a value of the wrong type, out of range or naming no variant
  EnvOverride,    // an OCPP_* environment variable that is set but cannot be read
  Validation,     // the record breaks one or more of the validation rules
  Unwritable,     // a folder cannot be created or the file cannot be written
  Serialization,  // the record has a value that the TOML form cannot hold
};

struct ConfigError {
  ConfigErrorKind kind;
  std::string message;

  static ConfigError unreadable(std::string message) { return {ConfigErrorKind::Unreadable, std::move(message)}; }
  static ConfigError parse(std::string message) { return {ConfigErrorKind::Parse, std::move(message)}; }
  static ConfigError unknown_key(std::string message) { return {ConfigErrorKind::UnknownKey, std::move(message)}; }
  static ConfigError invalid_value(std::string message) { return {ConfigErrorKind::InvalidValue, std::move(message)}; }
  static ConfigError env_override(std::string message) { return {ConfigErrorKind::EnvOverride, std::move(message)}; }
  static ConfigError validation(std::string message) { return {ConfigErrorKind::Validation, std::move(message)}; }
  static ConfigError unwritable(std::string message) { return {ConfigErrorKind::Unwritable, std::move(message)}; }
  static ConfigError serialization(std::string message) { return {ConfigErrorKind::Serialization, std::move(message)}; }

  bool operator==(const ConfigError&) const = default;
};

}  // namespace radu::config
