/*
 * Answers questions about an Event by visiting the record it holds, and writes a DomainEvent as
 * JSON. The type name, the variant name and the data members all come from that record's own
 * declarations, so a new variant needs no change here if its charge_point_id is a plain string.
 */
#include "domain/events/types.hpp"

namespace radu::domain::events {

namespace {

constexpr std::string_view kIdMember = "id";
constexpr std::string_view kTimestampMember = "timestamp";
constexpr std::string_view kTypeMember = "type";
constexpr std::string_view kDataMember = "data";

// Room for a typical event, so that most writes allocate once.
constexpr std::size_t kTypicalJsonSize = 256;

template <class V>
constexpr std::string_view record_name() {
  // The same name that json_describe gives the record, so renaming it there changes the "type"
  // clients receive.
  return json::RecordInfo<V>::desc.name;
}

void write_member_name(std::string_view name, std::string& out) {
  json::write_string(name, out);
  out.push_back(':');
}

}  // namespace

std::string_view Event::event_type() const noexcept {
  return std::visit([](const auto& v) { return std::remove_cvref_t<decltype(v)>::kEventType; }, value);
}

std::string_view Event::variant_name() const noexcept {
  return std::visit([](const auto& v) { return record_name<std::remove_cvref_t<decltype(v)>>(); }, value);
}

std::optional<std::string_view> Event::charge_point_id() const noexcept {
  return std::visit(
      [](const auto& v) -> std::optional<std::string_view> {
        // The branch is chosen at compile time because Error holds a Nullable here, which must be
        // tested before a view of its string is taken.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v)>, Error>) {
          if (!v.charge_point_id) return std::nullopt;
          return std::string_view(*v.charge_point_id);
        } else {
          return std::string_view(v.charge_point_id);
        }
      },
      value);
}

DomainEvent DomainEvent::create(Event event, const EventIdGenerator& new_id, const time::Clock& clock) {
  // Braced initialisation runs left to right, so the id is made before the clock is read.
  return DomainEvent{new_id(), std::move(event), clock.now()};
}

// The envelope is the same for every variant: id, publication time, the variant's
// record name and its members in declaration order.
void write_json(const DomainEvent& event, std::string& out) {
  // Text already in `out` is kept, as the object is only appended.
  out.push_back('{');
  write_member_name(kIdMember, out);
  json::write_string(event.id, out);
  out.push_back(',');
  write_member_name(kTimestampMember, out);
  DateTimeCodec::write(event.timestamp, out, json::Order::Declaration);
  out.push_back(',');
  write_member_name(kTypeMember, out);
  json::write_string(event.event.variant_name(), out);
  out.push_back(',');
  write_member_name(kDataMember, out);
  std::visit([&](const auto& v) { json::write_text(v, out, json::Order::Declaration); }, event.event.value);
  out.push_back('}');
}

std::string to_json_text(const DomainEvent& event) {
  std::string out;
  out.reserve(kTypicalJsonSize);
  write_json(event, out);
  return out;
}

}  // namespace radu::domain::events
