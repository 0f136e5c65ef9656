#pragma once
// A settings reload of a running server (SIGHUP): what changed, what needs a new run, and
// the one place where the parts of a run take new settings in place.
//
// A reload compares the running record with the new one key by key (dotted paths of the
// record's JSON form: "server.heartbeat_interval", "cors.allowed_origins"). A change of a
// listener's address or port or of the database (kRestartSettings) needs a new run; so does
// a change that no applier claims (a setting read only when a run starts), so that a new
// setting is never left unapplied by a reload. Every other change is applied in place:
// stations, REST connections and notification streams stay.
//
// Appliers: each part of a run that can take settings live registers one, with the keys it
// applies (a whole section, "cors", or one key) and a function given the whole new record.
// An applier marked `every_reload` is called by every reload that applies in place, changed
// keys or not (a listener that reads files named by the settings, such as certificates,
// reads them again). A listener-side part (TLS) adds its applier with
// `ServerHandle::settings_appliers().add(...)` once the run is started.
//
// Thread safety: the appliers are added and run by the launcher, one reload at a time;
// each applier makes its part's change safe for the threads that read it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"

namespace radu::server {

// The settings whose change needs a new run (a key or a whole section).
inline constexpr std::string_view kRestartSettings[] = {"server.api_host", "server.api_port", "server.ws_host",
                                                        "server.ws_port", "database"};

inline constexpr std::string_view kReloadedInPlacePrefix = "Settings reloaded in place; changed: ";
inline constexpr std::string_view kReloadUnchangedText = "Settings reloaded in place; nothing changed";
inline constexpr std::string_view kReloadRestartPrefix = "Settings reload needs a restart for: ";

struct SettingsApplier {
  std::string name;               // for the log, e.g. "REST router"
  std::vector<std::string> keys;  // dotted keys or sections it applies
  std::function<void(const config::AppConfig& next)> apply;
  bool every_reload = false;  // called by every in-place reload, whatever changed
};

class SettingsAppliers {
 public:
  void add(SettingsApplier applier) { appliers_.push_back(std::move(applier)); }
  // Whether some applier applies `key` (it or a section above it).
  [[nodiscard]] bool claims(std::string_view key) const;
  // Calls the appliers that claim one of `changed`, and those marked every_reload.
  void apply(const config::AppConfig& next, const std::vector<std::string>& changed) const;

 private:
  std::vector<SettingsApplier> appliers_;
};

// Whether `key` is `setting` or lies below it ("database.pool.max_connections" below
// "database").
[[nodiscard]] bool key_within(std::string_view key, std::string_view setting);

// The dotted keys whose values differ between `running` and `next`, in name order (a
// list compares whole: "cors.allowed_origins").
[[nodiscard]] std::vector<std::string> changed_settings(const config::AppConfig& running,
                                                        const config::AppConfig& next);

struct ReloadPlan {
  std::vector<std::string> changed;  // every changed key
  std::vector<std::string> restart;  // those of them that need a new run
  [[nodiscard]] bool in_place() const noexcept { return restart.empty(); }
};

[[nodiscard]] ReloadPlan plan_reload(const config::AppConfig& running, const config::AppConfig& next,
                                     const SettingsAppliers& appliers);

// "a, b, c".
[[nodiscard]] std::string joined_keys(const std::vector<std::string>& keys);

}  // namespace radu::server
