// The settings JSON form, on the project's record machinery.

#include <utility>

#include "config/app_config.hpp"
#include "config/record_desc.hpp"
#include "shared/json/parse.hpp"

namespace radu::config {

std::expected<AppConfig, ConfigError> AppConfig::from_json(json::Value&& value) {
  auto config = json::from_json<AppConfig>(std::move(value));
  if (!config) return std::unexpected(ConfigError::invalid_value(config.error().message()));
  return std::move(*config);
}

std::expected<AppConfig, ConfigError> AppConfig::from_json(const json::Value& value) {
  return from_json(json::Value(value));
}

std::expected<AppConfig, ConfigError> AppConfig::from_json_text(std::string_view text) {
  // Parsed here rather than by json::from_json_text, so that a text that is no JSON keeps
  // its own kind; the parser's text is the same.
  auto value = json::parse(text);
  if (!value) return std::unexpected(ConfigError::parse(value.error().to_string()));
  return from_json(std::move(*value));
}

std::string AppConfig::to_json() const { return json::to_text(*this, json::Order::Declaration); }

}  // namespace radu::config
