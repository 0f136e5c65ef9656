#pragma once
// The notification stream's query: the filters a client asks for (`charge_point_id`,
// `event_types`) and its credential (`token`), read from the upgrade request's query
// string, and the test of each event against the filters.
//
// Thread safety: pure functions and a value type; any thread (the upgrade handler reads
// the query on the request's connection, each client's writer matches on its strand).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "domain/events/types.hpp"

namespace radu::ws {

struct NotificationQuery {
  std::optional<std::string> charge_point_id;
  std::optional<std::string> event_types;
  std::optional<std::string> token;  // the credential; never echoed or logged

  // Whether the event passes both filters.
  [[nodiscard]] bool matches(const domain::events::DomainEvent& event) const;
};

// Why a query string does not read. `message` is the text the upgrade's 400 answer
// carries: "Failed to deserialize query string: " and the reason.
struct NotificationQueryError {
  enum class Kind {
    Malformed,     // not URL-encoded form data
    DuplicateKey,  // a key of the query given twice
  };
  Kind kind;
  std::string message;
};

// Reads the query string (the part after "?", without it) as URL-encoded form data;
// fails when a key is given twice or the text is not a query.
[[nodiscard]] std::expected<NotificationQuery, NotificationQueryError> parse_notification_query(std::string_view query);

}  // namespace radu::ws
