// The settings as the page and a run see them (contract: settings_merge.hpp).
#include "desktop/core/settings_merge.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "shared/encoding/trim.hpp"
#include "shared/json/parse.hpp"

namespace radu::desktop {

namespace {

// The settings file's own record, without the environment's overrides; nullopt when the
// file is missing or cannot be read.
std::optional<config::AppConfig> file_record(const std::filesystem::path& path) {
  // A file that opens but does not parse as TOML gives nullopt just like a missing one, so the
  // merge then starts from the held record.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = config::AppConfig::from_toml(text);
  if (!file) return std::nullopt;
  return std::move(*file);
}

// Copies into `file` every member where the page's record differs from the record the
// page was shown; objects are compared member by member, every other value as a whole.
void take_changes(const json::Value& page, const json::Value& shown, json::Value& file) {
  // A member is written when the page changed it, or when the shown record did not have it.
  // Members that the page's record lacks are left in `file`, never removed. Example: shown 5, file
  // 3; a page value of 5 keeps the 3, a page value of 7 writes 7.
  const json::Object* page_object = page.if_object();
  const json::Object* shown_object = shown.if_object();
  json::Object* file_object = file.if_object();
  if (page_object && shown_object && file_object) {
    for (const auto& member : *page_object) {
      const json::Value* was = shown_object->find(member.key);
      json::Value* stored = file_object->find(member.key);
      if (was && stored) {
        take_changes(member.value, *was, *stored);
      } else if (!was || member.value != *was) {
        file_object->insert_or_assign(member.key, member.value);
      }
    }
    return;
  }
  if (page != shown) file = page;
}

// The order of these calls is relied on by `restore_secrets`, whose array lists the held secrets
// in the same order.
template <typename F>
void for_each_secret(config::AppConfig& config, F&& f) {
  f(config.security.jwt_secret);
  f(config.admin.password);
  f(config.database.postgres.password);
}

}  // namespace

std::expected<config::AppConfig, std::string> merge_page_changes(const config::AppConfig& page,
                                                                 const config::AppConfig& shown,
                                                                 const std::filesystem::path& path,
                                                                 const config::EnvLookup& env) {
  const auto parse = [](const config::AppConfig& c) { return json::parse(c.to_json()); };
  auto page_json = parse(page);
  auto shown_json = parse(shown);
  auto file = file_record(path);
  auto file_json = parse(file ? *file : shown);
  if (!page_json || !shown_json || !file_json) {
    return std::unexpected(std::string("the settings could not be merged"));
  }
  if (!file) {
    config::AppConfig overridden = config::AppConfig::defaults();
    if (auto applied = overridden.apply_env_overrides(env); !applied) return std::unexpected(applied.error().message);
    auto defaults_json = parse(config::AppConfig::defaults());
    auto overridden_json = parse(overridden);
    if (!defaults_json || !overridden_json) {
      return std::unexpected(std::string("the settings could not be merged"));
    }
    take_changes(*defaults_json, *overridden_json, *file_json);
  }
  take_changes(*page_json, *shown_json, *file_json);
  auto merged = config::AppConfig::from_json(std::move(*file_json));
  if (!merged) return std::unexpected(std::move(merged.error().message));
  return std::move(*merged);
}

void admit_origin(std::vector<std::string>& allowed_origins, std::string_view origin) {
  // Adding an entry to an empty list would narrow it from any origin to that single one.
  if (allowed_origins.empty()) return;  // any origin
  for (const auto& entry : allowed_origins) {
    if (encoding::trim(entry) == "*" || entry == origin) return;
  }
  allowed_origins.emplace_back(origin);
}

config::AppConfig mask_secrets(config::AppConfig config) {
  for_each_secret(config, [](std::string& secret) {
    // An empty secret stays empty, so the page can tell an unset secret from a configured one.
    if (!secret.empty()) secret = kSecretPlaceholder;
  });
  return config;
}

void restore_secrets(config::AppConfig& incoming, const config::AppConfig& held) {
  config::AppConfig copy = held;
  // Index `i` pairs each field visited by `for_each_secret` with its held value, so a new secret
  // must be added at the same position in both places.
  std::string* held_fields[] = {&copy.security.jwt_secret, &copy.admin.password, &copy.database.postgres.password};
  std::size_t i = 0;
  for_each_secret(incoming, [&](std::string& secret) {
    if (secret == kSecretPlaceholder) secret = *held_fields[i];
    ++i;
  });
}

}  // namespace radu::desktop
