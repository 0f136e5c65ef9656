#pragma once
// Every log target this program writes under: what a filter directive may name. A
// directive's target is known when it is one of these or the start of one ("a::b" of
// "a::b::c", whole segments only); one that selects none of them is a typo (or a word that
// is no level) and is refused like an unreadable directive, so it never turns the log off.
//
// A new target joins this list; a test reads the sources and fails on one that is missing.

#include <array>
#include <string_view>

namespace radu::log {

inline constexpr auto kKnownTargets = std::to_array<std::string_view>({
    "kovalta_radu::application::charging::commands",
    "kovalta_radu::application::charging::commands::dispatcher",
    "kovalta_radu::application::charging::commands::v16",
    "kovalta_radu::application::charging::commands::v201",
    "kovalta_radu::application::charging::handlers::ocpp_v16",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_authorize",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_boot_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_data_transfer",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_diagnostics_status_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_firmware_status_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_heartbeat",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_log_status_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_meter_values",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_security_event_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_sign_certificate",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_signed_firmware_status_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_start_transaction",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_status_notification",
    "kovalta_radu::application::charging::handlers::ocpp_v16::handle_stop_transaction",
    "kovalta_radu::application::charging::handlers::ocpp_v16_handler",
    "kovalta_radu::application::charging::handlers::ocpp_v201",
    "kovalta_radu::application::charging::handlers::ocpp_v201_handler",
    "kovalta_radu::application::charging::services::billing",
    "kovalta_radu::application::charging::services::charge_point",
    "kovalta_radu::application::charging::services::device_report",
    "kovalta_radu::application::charging::services::heartbeat_monitor",
    "kovalta_radu::application::charging::services::reservation_expiry",
    "kovalta_radu::application::charging::session::registry",
    "kovalta_radu::application::events::event_bus",
    "kovalta_radu::application::identity::service",
    "kovalta_radu::application::transactions::unbilled_sweep",
    "kovalta_radu::infrastructure::database",
    "kovalta_radu::infrastructure::database::migrator",
    "kovalta_radu::infrastructure::database::pool",
    "kovalta_radu::infrastructure::database::repositories::billing_repository",
    "kovalta_radu::infrastructure::database::repositories::charge_point_repository",
    "kovalta_radu::infrastructure::database::repositories::charging_profile_repository",
    "kovalta_radu::infrastructure::database::repositories::id_tag_repository",
    "kovalta_radu::infrastructure::database::repositories::reservation_repository",
    "kovalta_radu::infrastructure::database::repositories::transaction_repository",
    "kovalta_radu::infrastructure::database::write_batcher",
    "kovalta_radu::interfaces::http",
    "kovalta_radu::interfaces::http::middleware::auth",
    "kovalta_radu::interfaces::http::modules::commands::handlers",
    "kovalta_radu::interfaces::http::modules::reservations::handlers",
    "kovalta_radu::interfaces::http::modules::transactions",
    "kovalta_radu::interfaces::http::modules::transactions::export",
    "kovalta_radu::interfaces::http::server",
    "kovalta_radu::interfaces::ws::negotiator",
    "kovalta_radu::interfaces::ws::notifications",
    "kovalta_radu::interfaces::ws::ocpp_server",
    "kovalta_radu::interfaces::ws::ocpp_server::lifecycle",
    "kovalta_radu::launcher",
    "kovalta_radu::server",
    "kovalta_radu::shared::shutdown",
    "kovalta_radu::shared::utills::retry",
    "radu_desktop",
    "radu_desktop::assets",
    "radu_desktop::bridge",
    "radu_desktop::server",
    "radu_desktop::tray",
    "radu_desktop::updater",
});

// Whether `directive_target` names one of kKnownTargets or a start of one.
[[nodiscard]] constexpr bool known_target(std::string_view directive_target) noexcept {
  for (std::string_view t : kKnownTargets) {
    if (t == directive_target) return true;
    if (t.size() > directive_target.size() + 2 && t.starts_with(directive_target) &&
        t.substr(directive_target.size(), 2) == "::") {
      return true;
    }
  }
  return false;
}

}  // namespace radu::log
