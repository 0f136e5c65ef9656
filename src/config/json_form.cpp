// The settings JSON form, on the project's record machinery.

#include <utility>

#include "config/app_config.hpp"
#include "config/record_desc.hpp"
#include "shared/json/parse.hpp"

namespace radu::config {

std::expected<AppConfig, std::string> AppConfig::from_json(json::Value&& value) {
  auto config = json::from_json<AppConfig>(std::move(value));
  if (!config) return std::unexpected(config.error().message());
  return std::move(*config);
}

std::expected<AppConfig, std::string> AppConfig::from_json(const json::Value& value) {
  return from_json(json::Value(value));
}

std::expected<AppConfig, std::string> AppConfig::from_json_text(std::string_view text) {
  auto config = json::from_json_text<AppConfig>(text);
  if (!config) return std::unexpected(config.error().message());
  return std::move(*config);
}

std::string AppConfig::to_json() const { return json::to_text(*this, json::Order::Declaration); }

}  // namespace radu::config
