// The notification stream's welcome message (contract: notification_welcome.hpp).
#include "interfaces/ws/notification_welcome.hpp"

#include "shared/json/json.hpp"

namespace radu::ws {

std::string notification_welcome(const NotificationQuery& query) {
  // An absent filter is written as a bare null, so both keys appear in every welcome; an empty one
  // still goes through write_string.
  auto opt = [](const std::optional<std::string>& v, std::string& out) {
    if (v) {
      json::write_string(*v, out);
    } else {
      out += "null";
    }
  };
  // The literals put no quotes around values, so write_string must supply them.
  std::string out = R"({"filters":{"charge_point_id":)";
  opt(query.charge_point_id, out);
  out += R"(,"event_types":)";
  opt(query.event_types, out);
  out += R"(},"message":)";
  json::write_string(kWelcomeMessageText, out);
  out += R"(,"type":"connected"})";
  return out;
}

}  // namespace radu::ws
