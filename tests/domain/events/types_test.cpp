// Domain events: type names, variant names and the exact JSON form of every variant.
#include "domain/events/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "shared/json/parse.hpp"

namespace radu::domain::events {
namespace {

// Takes the fraction of a second apart from the seconds, so tests can vary it alone.
UtcDateTime at(std::int64_t unix_seconds, std::uint32_t nanos = 0) {
  return UtcDateTime::from_unix(unix_seconds, nanos);
}

// 2024-05-01T10:00:00Z
constexpr std::int64_t kT0 = 1714557600;

// Wraps an event with a fixed id and a publication time 123 ms after kT0. The events wrapped here
// carry whole seconds, so the two times stay distinct in the text.
DomainEvent envelope(Event e) {
  return DomainEvent{"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab", std::move(e), at(kT0, 123'000'000)};
}

// Cuts the event's own JSON out of the envelope, so tests can compare it without id and
// publication time. This relies on "data" being the envelope's last member: the result is
// everything after the prefix except the final character, the envelope's closing brace. An
// envelope ending in "data":{"a":1}} gives {"a":1}.
std::string data_of(Event e) {
  std::string text = to_json_text(envelope(std::move(e)));
  const std::string prefix = "\"data\":";
  // The first match is the envelope's own member, because only id, timestamp and type are written
  // before it.
  auto pos = text.find(prefix);
  EXPECT_NE(pos, std::string::npos) << text;
  return text.substr(pos + prefix.size(), text.size() - pos - prefix.size() - 1);
}

TEST(DomainEvent, EnvelopeHasIdPublicationTimeVariantNameAndData) {
  // The heartbeat is a minute older than its publication, 09:59:00 against 10:00:00.123, so a
  // writer that mixed up the two times would fail.
  DomainEvent e = envelope(HeartbeatReceived{"CP1", at(kT0 - 60)});
  EXPECT_EQ(to_json_text(e), R"({"id":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab","timestamp":"2024-05-01T10:00:00.123Z",)"
                             R"("type":"HeartbeatReceived","data":{"charge_point_id":"CP1",)"
                             R"("timestamp":"2024-05-01T09:59:00Z"}})");
  // The writer appends to what is already in the buffer.
  std::string out = "[";
  write_json(e, out);
  EXPECT_EQ(out, "[" + to_json_text(e));
  EXPECT_TRUE(json::parse(to_json_text(e)).has_value());
}

// One row of the variant table: an event, its two names, its station and the exact text of its
// data. The station is an optional because an Error may belong to none.
struct VariantCase {
  Event event;
  std::string_view event_type;
  std::string_view variant_name;
  std::optional<std::string_view> charge_point_id;
  std::string data;
};

// Holds one event per variant, in the order of the variant's alternatives, so a new alternative
// needs its row at the matching index. The rows also show two treatments of an absent value:
// members such as reason or severity are written as null, while external_order_id and
// price_per_kwh are left out of the text. The meter row passes NaN as power, so there null comes
// from a value that is present.
std::vector<VariantCase> every_variant() {
  const UtcDateTime t = at(kT0);
  return {
      {ChargePointConnected{"CP1", "1.6", t, std::string("10.0.0.7:51000")}, "charge_point_connected",
       "ChargePointConnected", "CP1",
       R"({"charge_point_id":"CP1","ocpp_version":"1.6","timestamp":"2024-05-01T10:00:00Z","remote_addr":"10.0.0.7:51000"})"},
      {ChargePointDisconnected{"CP1", t, std::nullopt}, "charge_point_disconnected", "ChargePointDisconnected", "CP1",
       R"({"charge_point_id":"CP1","timestamp":"2024-05-01T10:00:00Z","reason":null})"},
      {ChargePointStatusChanged{"CP2", "Online", "Offline", t}, "charge_point_status_changed",
       "ChargePointStatusChanged", "CP2",
       R"({"charge_point_id":"CP2","old_status":"Online","new_status":"Offline","timestamp":"2024-05-01T10:00:00Z"})"},
      {ConnectorStatusChanged{"CP1", 2, "Faulted", std::string("GroundFailure"), std::nullopt, t},
       "connector_status_changed", "ConnectorStatusChanged", "CP1",
       R"({"charge_point_id":"CP1","connector_id":2,"status":"Faulted","error_code":"GroundFailure","info":null,"timestamp":"2024-05-01T10:00:00Z"})"},
      {TransactionStarted{"CP1", 1, 42, "TAG1", 1500, t, std::string("ORD-9")}, "transaction_started",
       "TransactionStarted", "CP1",
       R"({"charge_point_id":"CP1","connector_id":1,"transaction_id":42,"id_tag":"TAG1","meter_start":1500,"timestamp":"2024-05-01T10:00:00Z","external_order_id":"ORD-9"})"},
      {TransactionStopped{"CP1", 42, std::nullopt, 13500, 12.0, 180.5, "UZS", std::nullopt, t, std::nullopt},
       "transaction_stopped", "TransactionStopped", "CP1",
       R"({"charge_point_id":"CP1","transaction_id":42,"id_tag":null,"meter_stop":13500,"energy_consumed_kwh":12.0,"total_cost":180.5,"currency":"UZS","reason":null,"timestamp":"2024-05-01T10:00:00Z"})"},
      {TransactionBilled{"CP1", 42, 12.0, 90.0, 18.0, 4.5, 0.0, 22.5, "UZS", t, std::nullopt}, "transaction_billed",
       "TransactionBilled", "CP1",
       R"({"charge_point_id":"CP1","transaction_id":42,"energy_kwh":12.0,"duration_minutes":90.0,"energy_cost":18.0,"time_cost":4.5,"session_fee":0.0,"total_cost":22.5,"currency":"UZS","timestamp":"2024-05-01T10:00:00Z"})"},
      {MeterValuesReceived{"CP1", 1, 42, 12345.5, std::nullopt, std::numeric_limits<double>::quiet_NaN(), 57.0, t,
                           std::nullopt},
       "meter_values_received", "MeterValuesReceived", "CP1",
       R"({"charge_point_id":"CP1","connector_id":1,"transaction_id":42,"energy_wh":12345.5,"energy_consumed_wh":null,"power_w":null,"soc":57.0,"timestamp":"2024-05-01T10:00:00Z"})"},
      {HeartbeatReceived{"CP1", t}, "heartbeat_received", "HeartbeatReceived", "CP1",
       R"({"charge_point_id":"CP1","timestamp":"2024-05-01T10:00:00Z"})"},
      {AuthorizationResult{"CP1", "TAG1", "Accepted", t}, "authorization_result", "AuthorizationResult", "CP1",
       R"({"charge_point_id":"CP1","id_tag":"TAG1","status":"Accepted","timestamp":"2024-05-01T10:00:00Z"})"},
      {BootNotification{"CP1", "ACME", "Fast-50", std::string("SN1"), std::nullopt, "2.0.1", t}, "boot_notification",
       "BootNotification", "CP1",
       R"({"charge_point_id":"CP1","vendor":"ACME","model":"Fast-50","serial_number":"SN1","firmware_version":null,"ocpp_version":"2.0.1","timestamp":"2024-05-01T10:00:00Z"})"},
      {DeviceAlert{"CP1", 7, "EVSE", "Temperature", "95", "Alerting", "HardWiredMonitor", std::nullopt, std::nullopt,
                   std::string("overheat"), false, std::nullopt, t},
       "device_alert", "DeviceAlert", "CP1",
       R"({"charge_point_id":"CP1","event_id":7,"component":"EVSE","variable":"Temperature","actual_value":"95","trigger":"Alerting","event_notification_type":"HardWiredMonitor","severity":null,"tech_code":null,"tech_info":"overheat","cleared":false,"transaction_id":null,"timestamp":"2024-05-01T10:00:00Z"})"},
      {Error{std::nullopt, "internal", "boom", t}, "error", "Error", std::nullopt,
       R"({"charge_point_id":null,"error_type":"internal","message":"boom","timestamp":"2024-05-01T10:00:00Z"})"},
  };
}

TEST(DomainEvent, EveryVariantHasItsNamesAndExactData) {
  auto cases = every_variant();
  // Stops the test when the table and the variant differ in length; the index check in the loop
  // then finds rows in the wrong place.
  ASSERT_EQ(cases.size(), kEventVariantCount);
  // Collects the type names because a name used by two variants could pass row by row; it would
  // leave the set smaller than the variant count.
  std::set<std::string_view> type_names;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.variant_name));
    EXPECT_EQ(c.event.index(), i);  // the table follows the variant order
    EXPECT_EQ(c.event.event_type(), c.event_type);
    EXPECT_EQ(c.event.variant_name(), c.variant_name);
    EXPECT_EQ(c.event.charge_point_id(), c.charge_point_id);
    // data_of takes its event by value, so the row is copied and can still be used afterwards.
    EXPECT_EQ(data_of(c.event), c.data);
    type_names.insert(c.event.event_type());
  }
  EXPECT_EQ(type_names.size(), kEventVariantCount);
}

TEST(DomainEvent, OptionalMembersThatAreLeftOutAppearWhenPresent) {
  const UtcDateTime t = at(kT0);
  // The price now appears, as the last member after timestamp. The zero costs are given as
  // integers but come out as 0.0, because the fields are written as floats.
  EXPECT_EQ(
      data_of(TransactionBilled{"CP1", 1, 1.0, 1.0, 1.0, 0, 0, 1.0, "UZS", t, 1.5}),
      R"({"charge_point_id":"CP1","transaction_id":1,"energy_kwh":1.0,"duration_minutes":1.0,"energy_cost":1.0,"time_cost":0.0,"session_fee":0.0,"total_cost":1.0,"currency":"UZS","timestamp":"2024-05-01T10:00:00Z","price_per_kwh":1.5})");
  // The opposite of the table's row for this event: tag, reason and order id are all present, and
  // the order id follows timestamp.
  EXPECT_EQ(
      data_of(TransactionStopped{"CP1", 1, std::string("T"), 10, 0.01, 0, "UZS", std::string("Local"), t,
                                 std::string("O1")}),
      R"({"charge_point_id":"CP1","transaction_id":1,"id_tag":"T","meter_stop":10,"energy_consumed_kwh":0.01,"total_cost":0.0,"currency":"UZS","reason":"Local","timestamp":"2024-05-01T10:00:00Z","external_order_id":"O1"})");
  // Missing readings stay in the text as null, so a reader finds the same members whatever a
  // station measured. The order id is the one member here whose presence changes the shape.
  EXPECT_EQ(
      data_of(MeterValuesReceived{"CP1", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, t,
                                  std::string("O1")}),
      R"({"charge_point_id":"CP1","connector_id":1,"transaction_id":null,"energy_wh":null,"energy_consumed_wh":null,"power_w":null,"soc":null,"timestamp":"2024-05-01T10:00:00Z","external_order_id":"O1"})");
  // With a station given, the member that the table's Error row shows as null becomes a text.
  EXPECT_EQ(data_of(Error{std::string("CP9"), "e", "m", t}),
            R"({"charge_point_id":"CP9","error_type":"e","message":"m","timestamp":"2024-05-01T10:00:00Z"})");
}

TEST(DomainEvent, PresentNonFiniteFloatsAreNullAndTextsAreEscaped) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      data_of(TransactionStopped{"CP\"1\\", 1, std::nullopt, 0, inf, -inf, "UZS", std::string("a\nb\x01"), at(kT0),
                                 std::nullopt}),
      R"({"charge_point_id":"CP\"1\\","transaction_id":1,"id_tag":null,"meter_stop":0,"energy_consumed_kwh":null,"total_cost":null,"currency":"UZS","reason":"a\nb\u0001","timestamp":"2024-05-01T10:00:00Z"})");
  // Non-ASCII text passes through unchanged.
  EXPECT_EQ(data_of(HeartbeatReceived{"Станция-1", at(kT0)}),
            R"({"charge_point_id":"Станция-1","timestamp":"2024-05-01T10:00:00Z"})");
}

TEST(DomainEvent, DateTimesUseTheFewestExactFractionDigits) {
  struct Case {
    std::uint32_t nanos;
    std::string text;
  };
  // The fraction grows in groups of three digits and is filled with zeros: 120'000 ns is 120
  // microseconds and gives .000120, while 1'500 ns needs all nine digits, .000001500. A whole
  // second has no fraction at all.
  for (const auto& c : std::vector<Case>{{0, "2024-05-01T10:00:00Z"},
                                         {500'000'000, "2024-05-01T10:00:00.500Z"},
                                         {120'000, "2024-05-01T10:00:00.000120Z"},
                                         {1'500, "2024-05-01T10:00:00.000001500Z"},
                                         {999'999'999, "2024-05-01T10:00:00.999999999Z"}}) {
    // The same fraction goes into the publication time and the event's own time, so one comparison
    // covers both places.
    DomainEvent e{"id", HeartbeatReceived{"CP1", at(kT0, c.nanos)}, at(kT0, c.nanos)};
    // Each raw string ends at its )" mark, so the quote just before that mark belongs to the JSON
    // and opens the time's value.
    EXPECT_EQ(to_json_text(e), R"({"id":"id","timestamp":")" + c.text +
                                   R"(","type":"HeartbeatReceived","data":{"charge_point_id":"CP1","timestamp":")" +
                                   c.text + R"("}})");
  }
}

TEST(DomainEvent, CreateTakesANewIdAndTheClockTimeEachTime) {
  // The clock stands still until advance is called and the ids come from a counter, so both
  // envelopes can be predicted exactly.
  time::ManualClock clock(at(kT0, 250'000'000));
  int n = 0;
  // Captures the counter by reference, so the count goes on from one create to the next; n must
  // live as long as the generator is used.
  EventIdGenerator ids = [&n] { return "id-" + std::to_string(++n); };
  Event heartbeat = HeartbeatReceived{"CP1", at(kT0 - 3600)};
  DomainEvent a = DomainEvent::create(heartbeat, ids, clock);
  clock.advance(std::chrono::seconds(1));
  DomainEvent b = DomainEvent::create(heartbeat, ids, clock);
  EXPECT_EQ(a.id, "id-1");
  EXPECT_EQ(b.id, "id-2");
  EXPECT_EQ(a.timestamp, at(kT0, 250'000'000));
  // The second envelope is one second later and keeps the 250 ms fraction, so the time was read
  // again from the clock.
  EXPECT_EQ(b.timestamp, at(kT0 + 1, 250'000'000));
  // Publishing the same event twice gives envelopes that differ in id and time but hold equal
  // events.
  EXPECT_EQ(a.event, b.event);
  // The event's own time is the publisher's and stays independent of publication.
  EXPECT_EQ(a.event.get_if<HeartbeatReceived>()->timestamp, at(kT0 - 3600));
}

}  // namespace
}  // namespace radu::domain::events
