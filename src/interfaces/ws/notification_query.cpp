// Reading the notification stream's query and matching events against its filters
// (contract: notification_query.hpp).
#include "interfaces/ws/notification_query.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/params_view.hpp>
#include <boost/url/parse_query.hpp>

#include "shared/encoding/trim.hpp"

namespace radu::ws {

namespace {

constexpr std::string_view kTokenKey = "token";
constexpr std::string_view kQueryRefusedPrefix = "Failed to deserialize query string: ";

}  // namespace

bool NotificationQuery::matches(const domain::events::DomainEvent& event) const {
  if (charge_point_id) {
    auto id = event.event.charge_point_id();
    if (!id || *id != *charge_point_id) return false;
  }
  if (!event_types) return true;
  const std::string_view type = event.event.event_type();
  std::string_view rest = *event_types;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = encoding::trim(rest.substr(0, comma), encoding::WhiteSpace::Unicode);
    if (!piece.empty() && piece == type) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::expected<NotificationQuery, NotificationQueryError> parse_notification_query(std::string_view text) {
  NotificationQuery q;
  if (text.empty()) return q;
  // Parsed from a NUL-terminated copy: the installed Boost.URL library reads its
  // argument up to a NUL, and a query inside a request target has none at its end.
  const std::string copy(text);
  const boost::core::string_view bounded(copy.data(), copy.size());
  auto parsed = boost::urls::parse_query(bounded);
  if (!parsed) {
    return std::unexpected(NotificationQueryError{NotificationQueryError::Kind::Malformed,
                                                  std::string(kQueryRefusedPrefix) + parsed.error().message()});
  }
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  // Already checked by parse_query above, so this constructor does not throw.
  const boost::urls::params_view params(bounded, opts);
  for (const auto& p : params) {
    std::optional<std::string>* field = nullptr;
    if (p.key == "charge_point_id")
      field = &q.charge_point_id;
    else if (p.key == "event_types")
      field = &q.event_types;
    else if (p.key == kTokenKey)
      field = &q.token;
    if (!field) continue;
    if (*field) {
      return std::unexpected(
          NotificationQueryError{NotificationQueryError::Kind::DuplicateKey,
                                 std::string(kQueryRefusedPrefix) + "duplicate field `" + std::string(p.key) + "`"});
    }
    *field = std::string(p.value);
  }
  return q;
}

}  // namespace radu::ws
