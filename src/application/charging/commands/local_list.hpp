#pragma once
// The caller's local authorisation list entries as each version's authorisation data.
//
// - `status`, lower-cased (full Unicode mapping, nothing trimmed), must name a status of
//   the session's version: 1.6 accepted, blocked, expired, invalid, concurrenttx; 2.0.1
//   accepted, blocked, concurrenttx, expired, invalid, nocredit, notallowedtypeevse,
//   notatthislocation, notatthistime, unknown. "concurrent_tx" also names ConcurrentTx.
//   A word that names no status of the version is refused, never sent as Accepted.
// - `expiry_date` is RFC 3339 with its offset, sent in UTC; a text that does not read is
//   refused, with or without a status.
// - Without `status` an entry carries its identifier alone (its expiry and parent are
//   not sent). 2.0.1 sends every identifier as a Central token and never the parent.
//
// Pure functions; any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_records.hpp"
#include "domain/charge_point/model.hpp"
#include "ocpp_types/v16/authorization.hpp"
#include "ocpp_types/v201/identity.hpp"

namespace radu::application::charging::commands {

inline constexpr std::string_view kLocalListStatusMember = "local list status";
inline constexpr std::string_view kV16LocalListStatusWords = "accepted, blocked, expired, invalid, concurrenttx";
inline constexpr std::string_view kV201LocalListStatusWords =
    "accepted, blocked, concurrenttx, expired, invalid, nocredit, notallowedtypeevse, notatthislocation, "
    "notatthistime, unknown";
inline constexpr std::string_view kInvalidExpiryDatePrefix = "Invalid expiry_date: ";

// `text` with the characters that lower-case to ASCII letters lower-cased (A-Z and the
// Kelvin sign); every other character is kept (none of them lower-cases to ASCII).
[[nodiscard]] std::string lower_word(std::string_view text);

// "Unknown <member> '<value>': expected one of <allowed>".
[[nodiscard]] std::string unknown_word_text(std::string_view member, std::string_view value, std::string_view allowed);

[[nodiscard]] std::optional<ocpp_v16::AuthorizationStatus> v16_local_list_status(std::string_view status);
[[nodiscard]] std::optional<ocpp_v201::AuthorizationStatusEnumType> v201_local_list_status(std::string_view status);

// The refusal text of the first entry that the version cannot send, or nullopt.
[[nodiscard]] std::optional<std::string> local_list_refusal(std::span<const LocalListEntry> entries,
                                                            domain::OcppVersion version);

namespace v16 {
// One entry as 1.6 AuthorizationData, or the refusal (InvalidRequest, the refusal text).
[[nodiscard]] std::expected<ocpp_v16::AuthorizationData, CommandError> authorization_data(const LocalListEntry& entry);
}  // namespace v16
namespace v201 {
// One entry as 2.0.1 AuthorizationDataType, or the refusal (InvalidRequest, the refusal text).
[[nodiscard]] std::expected<ocpp_v201::AuthorizationDataType, CommandError> authorization_data(
    const LocalListEntry& entry);
}  // namespace v201

// Every entry through `convert` (a version's `authorization_data`), in order; absent
// stays absent; the first refusal stops it.
template <class Data, class Convert>
[[nodiscard]] std::expected<std::optional<std::vector<Data>>, CommandError> authorization_list(
    const std::optional<std::vector<LocalListEntry>>& entries, Convert convert) {
  std::optional<std::vector<Data>> out;
  if (!entries) return out;
  out.emplace();
  out->reserve(entries->size());
  for (const auto& e : *entries) {
    auto data = convert(e);
    if (!data) return std::unexpected(std::move(data.error()));
    out->push_back(std::move(*data));
  }
  return out;
}

}  // namespace radu::application::charging::commands
