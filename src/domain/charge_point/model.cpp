/*
 * Turns stored and received texts into the charge point enumerations and edits the connector list
 * of a ChargePoint held in memory. The three text readers differ in how they treat unknown input:
 * one returns no value, the others fall back to a status.
 */
#include "domain/charge_point/model.hpp"

#include <algorithm>

namespace radu::domain {

namespace {

// Only `text` is folded, and only A to Z, so `lower` must already be in lower case; "OnLine"
// matches "online".
bool equals_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<OcppVersion> ocpp_version_from_stored(std::string_view text) {
  for (std::size_t i = 0; i < kOcppVersionStored.size(); ++i) {
    // The index becomes the enumerator, so the name array must keep the enum's order: "V201" at
    // index 1 gives OcppVersion::V201.
    if (kOcppVersionStored[i] == text) return static_cast<OcppVersion>(i);
  }
  return std::nullopt;
}

StationStatus charge_point_status_from_text(std::string_view text) {
  if (equals_lower(text, "online")) return StationStatus::Online;
  if (equals_lower(text, "offline")) return StationStatus::Offline;
  if (equals_lower(text, "unavailable")) return StationStatus::Unavailable;
  return StationStatus::Unknown;
}

ConnectorStatus connector_status_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kConnectorStatusNames.size(); ++i) {
    if (kConnectorStatusNames[i] == text) return static_cast<ConnectorStatus>(i);
  }
  return ConnectorStatus::Unavailable;
}

Connector Connector::create(std::int32_t number) {
  Connector c;
  c.connector_id = number;
  return c;
}

ChargePoint ChargePoint::create(std::string id, const time::Clock& clock) {
  ChargePoint cp;
  cp.id = std::move(id);
  cp.registered_at = clock.now();
  return cp;
}

bool ChargePoint::ensure_connector(std::int32_t number) {
  auto same = [number](const Connector& c) { return c.connector_id == number; };
  // A known number returns before the sort, so a list already out of order stays so.
  if (std::any_of(connectors.begin(), connectors.end(), same)) return false;
  connectors.push_back(Connector::create(number));
  std::stable_sort(connectors.begin(), connectors.end(),
                   [](const Connector& a, const Connector& b) { return a.connector_id < b.connector_id; });
  return true;
}

void ChargePoint::update_connector_status(std::int32_t number, ConnectorStatus new_status) {
  for (Connector& c : connectors) {
    if (c.connector_id == number) {
      c.status = new_status;
      return;
    }
  }
  // With connectors 1 and 3, a status for 2 gives 1, 3, 2; a later ensure_connector(4) sorts them
  // to 1, 2, 3, 4.
  Connector added = Connector::create(number);
  added.status = new_status;
  connectors.push_back(std::move(added));
}

}  // namespace radu::domain
