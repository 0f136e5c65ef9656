/*
 * Compares two settings records through their JSON form and decides whether the difference can be
 * taken over by a running server. `plan_reload` gets the changed keys from `changed_settings`,
 * then sorts out those that need a new run by asking the appliers and the fixed restart list.
 * `SettingsAppliers::apply` later matches the same keys against each applier, and both sides use
 * `key_within`, so claiming and applying follow one rule.
 */
#include "server/reload.hpp"

#include "shared/json/parse.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

namespace radu::server {

namespace {

// Written text serves as the equality test for values that are not walked, so a list with the same
// items in another order counts as changed.
std::string value_text(const json::Value& value) {
  std::string out;
  json::write(value, out);
  return out;
}

// Appends to `out` the dotted keys below `prefix` whose values differ; objects are walked,
// every other value (lists included) compares whole.
void diff_values(const json::Value& running, const json::Value& next, const std::string& prefix,
                 std::vector<std::string>& out) {
  if (running.is_object() && next.is_object()) {
    for (const auto& member : next.as_object().members()) {
      const std::string key = prefix.empty() ? member.key : prefix + "." + member.key;
      const json::Value* before = running.as_object().find(member.key);
      // A key new to the record is reported at its own path without going below it, even when its
      // value is an object.
      if (before == nullptr) {
        out.push_back(key);
        continue;
      }
      diff_values(*before, member.value, key, out);
    }
    return;
  }
  if (value_text(running) != value_text(next)) out.push_back(prefix);
}

}  // namespace

bool key_within(std::string_view key, std::string_view setting) {
  // The dot check stops a match in the middle of a word: "database.pool" is within "database", but
  // "database_url" is not, since its character at index 8 is "_".
  return key == setting || (key.size() > setting.size() && key.starts_with(setting) && key[setting.size()] == '.');
}

bool SettingsAppliers::claims(std::string_view key) const {
  for (const auto& a : appliers_) {
    for (const auto& k : a.keys) {
      if (key_within(key, k)) return true;
    }
  }
  return false;
}

void SettingsAppliers::apply(const config::AppConfig& next, const std::vector<std::string>& changed) const {
  for (const auto& a : appliers_) {
    // Gathering the matches in one flag first means an applier runs at most once per reload,
    // however many of its keys changed. Appliers run in the order they were added.
    bool wanted = a.every_reload;
    for (const auto& key : changed) {
      for (const auto& k : a.keys) wanted = wanted || key_within(key, k);
    }
    if (wanted && a.apply) a.apply(next);
  }
}

std::vector<std::string> changed_settings(const config::AppConfig& running, const config::AppConfig& next) {
  std::vector<std::string> out;
  if (running == next) return out;
  auto before = json::parse(running.to_json());
  auto after = json::parse(next.to_json());
  // This fallback names no real setting; as long as no applier claims it, the plan asks for a
  // restart.
  if (!before || !after) return {std::string("settings")};  // never: the record's own text
  diff_values(*before, *after, {}, out);
  return out;
}

ReloadPlan plan_reload(const config::AppConfig& running, const config::AppConfig& next,
                       const SettingsAppliers& appliers) {
  ReloadPlan plan;
  plan.changed = changed_settings(running, next);
  for (const auto& key : plan.changed) {
    bool restart = !appliers.claims(key);
    // The restart list outweighs a claim: "server.api_port" needs a new run even if an applier
    // claims all of "server".
    for (std::string_view setting : kRestartSettings) restart = restart || key_within(key, setting);
    if (restart) plan.restart.push_back(key);
  }
  return plan;
}

std::string joined_keys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

}  // namespace radu::server
