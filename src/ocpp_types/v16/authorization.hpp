// The authorisation verdict the central system writes: IdTagInfo (inside the replies
// to Authorize, StartTransaction and StopTransaction) and AuthorizationData (one entry
// of a SendLocalList request). Written only.
#pragma once

#include <optional>
#include <string>

#include "ocpp_types/v16/enums.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

struct IdTagInfo {
  std::optional<time::UtcDateTime> expiry_date{};
  std::optional<std::string> parent_id_tag{};
  AuthorizationStatus status{};
  friend bool operator==(const IdTagInfo&, const IdTagInfo&) = default;
};
constexpr auto json_describe(json::tag<IdTagInfo>) {
  using T = IdTagInfo;
  return json::record("IdTagInfo", json::member<json::DateTime16>("expiryDate", &T::expiry_date),
                      json::member("parentIdTag", &T::parent_id_tag), json::member("status", &T::status));
}

struct AuthorizationData {
  std::string id_tag{};
  std::optional<IdTagInfo> id_tag_info{};
  friend bool operator==(const AuthorizationData&, const AuthorizationData&) = default;
};
constexpr auto json_describe(json::tag<AuthorizationData>) {
  using T = AuthorizationData;
  return json::record("AuthorizationData", json::member("idTag", &T::id_tag),
                      json::member("idTagInfo", &T::id_tag_info));
}

}  // namespace radu::ocpp_v16
