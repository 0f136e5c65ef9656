// Security and access settings: the sections `security`, `admin`, `cors` and
// `ws_auth` of the settings record.
//
// Plain value records; copies are deep and independent. `jwt_secret` and the
// administrator's `password` have no built-in value: the empty text means "not
// configured".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radu::config {

// The default of `admin.email` (our choice).
inline constexpr const char* kDefaultAdminEmail = "admin@example.com";

// The default of `security.notification_streams_per_user`: a sixteenth of the stream's
// 256 places, so that no one account can hold them all.
inline constexpr std::uint32_t kDefaultNotificationStreamsPerUser = 16;
// The stream's places in all (validation keeps the per-user share within it).
inline constexpr std::uint32_t kNotificationStreamPlaces = 256;

// Section `security`.
struct SecurityConfig {
  std::string jwt_secret;                  // empty: not configured
  std::int64_t jwt_expiration_hours = 24;  // validation wants 1..720
  // The notification streams one account may hold at once (its API keys count as the
  // account); validation wants 1..kNotificationStreamPlaces.
  std::uint32_t notification_streams_per_user = kDefaultNotificationStreamsPerUser;
  // What a start with an ID tag that is not stored gets: "accept" (the tag is registered
  // and Accepted) or "reject" (Invalid, not registered); validation wants one of the two,
  // in any case.
  std::string unknown_id_tags = "accept";

  // True when `unknown_id_tags` says "reject" (in any case).
  [[nodiscard]] bool rejects_unknown_id_tags() const {
    constexpr std::string_view kReject = "reject";
    if (unknown_id_tags.size() != kReject.size()) return false;
    for (std::size_t i = 0; i < kReject.size(); ++i) {
      const char c = unknown_id_tags[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kReject[i]) return false;
    }
    return true;
  }

  static SecurityConfig defaults() { return {}; }
  bool operator==(const SecurityConfig&) const = default;
};

// Section `admin`: the first administrator, created while no user exists.
struct AdminConfig {
  std::string username = "admin";
  std::string email = kDefaultAdminEmail;
  std::string password;  // empty: not configured; creating the first administrator wants >= 6 bytes

  static AdminConfig defaults() { return {}; }
  bool operator==(const AdminConfig&) const = default;
};

// Section `cors`. Entries kept in order, duplicates and empty entries included;
// an empty list stays empty (it means: any origin).
struct CorsConfig {
  std::vector<std::string> allowed_origins{"*"};

  static CorsConfig defaults() { return {}; }
  bool operator==(const CorsConfig&) const = default;
};

// Section `ws_auth`. `mode` is free text, kept exactly as given; its meaning is
// settled where it is used, after lower-casing ("basic" or anything else).
// `auth_failures_per_minute`: in Basic mode, the failed authentications one charge point
// id may have from one address within any 60 seconds; past it, that id's connections
// from that address are refused at the upgrade (0 refuses every connection in Basic
// mode). `auth_failed_ids_per_minute`: the different ids one address may fail within any
// 60 seconds (well above a site's fleet); past it, all its connections are refused at the
// upgrade. Validation wants >= 1.
struct WsAuthConfig {
  std::string mode = "none";
  bool reject_unknown_charge_points = false;
  std::uint32_t auth_failures_per_minute = 20;
  std::uint32_t auth_failed_ids_per_minute = 200;

  static WsAuthConfig defaults() { return {}; }
  bool operator==(const WsAuthConfig&) const = default;
};

}  // namespace radu::config
