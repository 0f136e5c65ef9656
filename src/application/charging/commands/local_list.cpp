/*
 * Turns local list entries into the authorisation records of OCPP 1.6 or 2.0.1, or into a refusal
 * when an entry cannot be turned. The expiry of an entry is read first, then its status word is
 * lower-cased and looked up in the table of the version. `local_list_refusal` runs the same
 * conversions and keeps only the error text, so a check made with it follows the same rules as the
 * conversion itself. Nothing here keeps state between calls.
 */
#include "application/charging/commands/local_list.hpp"

#include <utility>

#include "shared/time/parse.hpp"

namespace radu::application::charging::commands {

namespace {

// One accepted spelling and the status it names; a status may have more than one row.
template <class Status>
struct StatusWord {
  std::string_view word;
  Status status;
};

using V16 = ocpp_v16::AuthorizationStatus;
// The words must be in lower case, since the input is lower-cased before the comparison and a
// capital here would never match. The list shown in refusals, kV16LocalListStatusWords, is a
// separate text, so a change to the statuses has to be made in both.
constexpr StatusWord<V16> kV16Words[] = {
    {"accepted", V16::Accepted}, {"blocked", V16::Blocked},           {"expired", V16::Expired},
    {"invalid", V16::Invalid},   {"concurrenttx", V16::ConcurrentTx}, {"concurrent_tx", V16::ConcurrentTx},
};

using V201 = ocpp_v201::AuthorizationStatusEnumType;
constexpr StatusWord<V201> kV201Words[] = {
    {"accepted", V201::Accepted},
    {"blocked", V201::Blocked},
    {"concurrenttx", V201::ConcurrentTx},
    {"concurrent_tx", V201::ConcurrentTx},
    {"expired", V201::Expired},
    {"invalid", V201::Invalid},
    {"nocredit", V201::NoCredit},
    {"notallowedtypeevse", V201::NotAllowedTypeEVSE},
    {"notatthislocation", V201::NotAtThisLocation},
    {"notatthistime", V201::NotAtThisTime},
    {"unknown", V201::Unknown},
};

// Compares whole words: an empty status, or one with a space around it, matches no row and gives
// nullopt, which the converters turn into a refusal.
template <class Status, std::size_t N>
std::optional<Status> find_word(const StatusWord<Status> (&words)[N], std::string_view status) {
  const std::string lower = lower_word(status);
  for (const auto& w : words) {
    if (w.word == lower) return w.status;
  }
  return std::nullopt;
}

// The expiry in UTC (absent when not given), or the refusal.
std::expected<std::optional<time::UtcDateTime>, CommandError> read_expiry(const std::optional<std::string>& text) {
  // A success with an empty optional inside: a missing expiry is not an error.
  if (!text) return std::optional<time::UtcDateTime>();
  auto parsed = time::parse_rfc3339(*text);
  if (!parsed) {
    return std::unexpected(CommandError::invalid_request(std::string(kInvalidExpiryDatePrefix) +
                                                         std::string(time::message(parsed.error()))));
  }
  return std::optional<time::UtcDateTime>(*parsed);
}

}  // namespace

std::string lower_word(std::string_view text) {
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A lower-cases to 'k'
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.substr(i, kKelvin.size()) == kKelvin) {
      out.push_back('k');
      // Skips two of the three bytes, and the loop's own step skips the third. The nine bytes of
      // BLOCKED spelt with a Kelvin sign thus give the seven letters "blocked".
      i += kKelvin.size() - 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string unknown_word_text(std::string_view member, std::string_view value, std::string_view allowed) {
  return "Unknown " + std::string(member) + " '" + std::string(value) + "': expected one of " + std::string(allowed);
}

std::optional<ocpp_v16::AuthorizationStatus> v16_local_list_status(std::string_view status) {
  return find_word(kV16Words, status);
}

std::optional<ocpp_v201::AuthorizationStatusEnumType> v201_local_list_status(std::string_view status) {
  return find_word(kV201Words, status);
}

// Each entry is converted and the record thrown away. A version other than 1.6 is checked by the
// 2.0.1 rules, and an empty list gives no refusal.
std::optional<std::string> local_list_refusal(std::span<const LocalListEntry> entries, domain::OcppVersion version) {
  for (const auto& e : entries) {
    if (version == domain::OcppVersion::V16) {
      if (auto d = v16::authorization_data(e); !d) return d.error().text();
    } else {
      if (auto d = v201::authorization_data(e); !d) return d.error().text();
    }
  }
  return std::nullopt;
}

std::expected<ocpp_v16::AuthorizationData, CommandError> v16::authorization_data(const LocalListEntry& entry) {
  auto expiry = read_expiry(entry.expiry_date);
  if (!expiry) return std::unexpected(std::move(expiry.error()));
  ocpp_v16::AuthorizationData data;
  data.id_tag = entry.id_tag;
  // Placed after the expiry check, so an unreadable date refuses the entry even when this return
  // would leave the date out.
  if (!entry.status) return data;
  const auto status = v16_local_list_status(*entry.status);
  if (!status) {
    return std::unexpected(CommandError::invalid_request(
        unknown_word_text(kLocalListStatusMember, *entry.status, kV16LocalListStatusWords)));
  }
  // `*expiry` is itself optional, so an entry with a status but no date is sent without one.
  data.id_tag_info = ocpp_v16::IdTagInfo{*expiry, entry.parent_id_tag, *status};
  return data;
}

std::expected<ocpp_v201::AuthorizationDataType, CommandError> v201::authorization_data(const LocalListEntry& entry) {
  auto expiry = read_expiry(entry.expiry_date);
  if (!expiry) return std::unexpected(std::move(expiry.error()));
  ocpp_v201::AuthorizationDataType data;
  // Set before the status is looked at, because an entry without a status still has to carry its
  // token.
  data.id_token = ocpp_v201::IdTokenType{entry.id_tag, ocpp_v201::IdTokenEnumType::Central, std::nullopt};
  if (!entry.status) return data;
  const auto status = v201_local_list_status(*entry.status);
  if (!status) {
    return std::unexpected(CommandError::invalid_request(
        unknown_word_text(kLocalListStatusMember, *entry.status, kV201LocalListStatusWords)));
  }
  ocpp_v201::IdTokenInfoType info;
  info.status = *status;
  info.cache_expiry_date_time = *expiry;
  data.id_token_info = std::move(info);
  return data;
}

}  // namespace radu::application::charging::commands
