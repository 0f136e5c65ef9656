// Every charge point and connector member, each set to a value other than its default,
// stored through the repository (or a boot) and read back through the routes: a member
// the conversions leave out answers its default and fails here.
#include <gtest/gtest.h>

#include "../resource_fixture.hpp"
#include "application/charging/services/charge_point.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"
#include "shared/utils/record_fields.hpp"

namespace radu::http::testing {
namespace {

using http_verb::verb;
namespace cps = modules::charge_points;

// The clock is set while the state is still a local copy, because the routes receive it as a
// pointer to const. It makes the registered_at of a created charge point predictable.
void charge_point_round_trip_routes(RouteTable& table, const ModuleContext& context) {
  auto state = cps::charge_points_state(context);
  state.clock = &resource_clock();
  cps::add_routes(table, context, std::make_shared<const cps::ChargePointsState>(std::move(state)));
}

// The fraction is zero, so the replies print whole seconds.
time::UtcDateTime round_trip_at(std::int64_t unix_seconds) { return time::UtcDateTime::from_unix(unix_seconds, 0); }

// The number goes into the text and the prices, 1501 and 61 for connector 1 against 1502 and 62
// for connector 2, so a reply that mixes up the two connectors does not match. The currency is EUR
// because a new connector starts with UZS.
domain::Connector round_trip_connector(std::int32_t number) {
  domain::Connector c;
  c.connector_id = number;
  c.status = domain::ConnectorStatus::SuspendedEVSE;
  c.error_code = "GroundFailure";
  c.error_info = "info-" + std::to_string(number);
  c.vendor_id = "VendorX";
  c.vendor_error_code = "E42";
  c.price_per_kwh = 1500 + number;
  c.currency = "EUR";
  c.price_per_minute = 60 + number;
  c.session_fee = 700;
  c.total_energy_wh = 123'456;
  c.total_amount = 98'765;
  c.total_transaction_count = 17;
  c.shift_energy_wh = 4'321;
  c.shift_amount = 2'109;
  c.shift_transaction_count = 3;
  c.last_shift_reset = round_trip_at(1'741'000'000);
  return c;
}

// A member added to the records fails these until the fixtures below give it a value of
// its own (and the expected texts show it).
static_assert(utils::field_count<domain::ChargePoint>() == 15, "round_trip_charge_point() sets every member");
// Only the number of members is compared. Replacing one member by another keeps the count, so the
// fixture and the expected text then have to be brought into line by hand.
static_assert(utils::field_count<domain::Connector>() == 17, "round_trip_connector() sets every member");
static_assert(json::member_count<cps::CreateChargePointRequest> == 5, "the creation case sets every body member");

// The two times differ, as do all the texts, so two columns exchanged on the way in or out also
// show up and not just a column left out.
domain::ChargePoint round_trip_charge_point() {
  domain::ChargePoint cp;
  cp.id = "CP-FULL";
  cp.vendor = "Vendor";
  cp.model = "Model";
  cp.serial_number = "SN-1";
  cp.firmware_version = "FW-2";
  cp.iccid = "ICCID-3";
  cp.imsi = "IMSI-4";
  cp.ocpp_version = domain::OcppVersion::V201;
  cp.meter_type = "MeterT";
  cp.meter_serial_number = "MSN-5";
  cp.password_hash = "hash-6";
  cp.status = domain::StationStatus::Unavailable;
  cp.connectors = {round_trip_connector(1), round_trip_connector(2)};
  cp.registered_at = round_trip_at(1'700'000'000);
  cp.last_heartbeat = round_trip_at(1'741'348'000);
  return cp;
}

// The expected text of round_trip_connector(n), which must change together with it. Replies are
// compared as whole strings, so the order of members counts too. The vendor_id and
// vendor_error_code are absent here because the routes do not show them; the test reads those by
// SQL.
std::string round_trip_connector_json(int n) {
  const std::string num = std::to_string(n);
  return R"({"id":)" + num + R"(,"connector_id":)" + num +
         R"(,"status":"SuspendedEVSE","error_code":"GroundFailure","error_info":"info-)" + num +
         R"(","price_per_kwh":)" + std::to_string(1500 + n) +
         R"(,"currency":"EUR","price_per_minute":)" + std::to_string(60 + n) +
         R"(,"session_fee":700,"total_energy_wh":123456,"total_amount":98765,"total_transaction_count":17,)"
         R"("shift_energy_wh":4321,"shift_amount":2109,"shift_transaction_count":3,)"
         R"("last_shift_reset":"2025-03-03T11:06:40Z"})";
}

// Starts the server with the routes above, so that creation runs on the same fixed clock the boot
// case hands to its service.
class ChargePointRoundTrip : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&charge_point_round_trip_routes}); }
};

// The record is written through the repository, not by a request, because a creation body carries
// only five members and could not set the rest.
TEST_F(ChargePointRoundTrip, EveryMemberReadsBackThroughTheRoutes) {
  auto saved = run_on_server(repositories_->charge_points()->save(round_trip_charge_point()));
  ASSERT_TRUE(saved) << saved.error().to_string();

  // One text serves both the single and the list answer, so CP-FULL has to be the only charge
  // point in the database. It is not online, since no session is registered for it.
  const std::string cp = R"({"id":"CP-FULL","identity":"CP-FULL","ocpp_version":"2.0.1","vendor":"Vendor",)"
                         R"("model":"Model","serial_number":"SN-1","firmware_version":"FW-2","iccid":"ICCID-3",)"
                         R"("imsi":"IMSI-4","meter_type":"MeterT","meter_serial_number":"MSN-5",)"
                         R"("status":"Unavailable","is_online":false,"connectors":[)" +
                         round_trip_connector_json(1) + "," + round_trip_connector_json(2) +
                         R"(],"registered_at":"2023-11-14T22:13:20Z","last_heartbeat":"2025-03-07T11:46:40Z"})";
  // The same connector is read by several routes; the totals route has its own shorter form, with
  // connector 2's prices, 1502 and 62.
  const struct {
    std::string target;
    std::string data;
  } cases[] = {
      {"/api/v1/charge-points/CP-FULL", cp},
      {"/api/v1/charge-points", "[" + cp + "]"},
      {"/api/v1/charge-points/CP-FULL/connectors",
       "[" + round_trip_connector_json(1) + "," + round_trip_connector_json(2) + "]"},
      {"/api/v1/charge-points/CP-FULL/connectors/2", round_trip_connector_json(2)},
      {"/api/v1/charge-points/CP-FULL/connectors/2/totals",
       R"({"connector_id":2,"price_per_kwh":1502,"currency":"EUR","price_per_minute":62,"session_fee":700,)"
       R"("total_energy_wh":123456,"total_amount":98765,)"
       R"("total_transaction_count":17,"shift_energy_wh":4321,"shift_amount":2109,"shift_transaction_count":3,)"
       R"("last_shift_reset":"2025-03-03T11:06:40Z"})"},
  };
  for (const auto& c : cases) {
    auto reply = get_as_admin(c.target);
    EXPECT_EQ(reply.status, 200u) << c.target;
    EXPECT_EQ(reply.body, R"({"success":true,"data":)" + c.data + "}") << c.target;
  }

  // The members the routes never show are stored as written.
  const struct {
    std::string query;
    std::string value;
  } stored[] = {
      {"SELECT password_hash FROM charge_points WHERE id = 'CP-FULL'", "hash-6"},
      {"SELECT vendor_id FROM connectors WHERE charge_point_id = 'CP-FULL' AND connector_id = 1", "VendorX"},
      {"SELECT vendor_error_code FROM connectors WHERE charge_point_id = 'CP-FULL' AND connector_id = 2", "E42"},
  };
  // A missing value stops the test before it is dereferenced, and std::get throws if the column
  // holds anything but text.
  for (const auto& s : stored) {
    auto v = scalar(s.query);
    ASSERT_TRUE(v) << s.query;
    EXPECT_EQ(std::get<std::string>(v->variant()), s.value) << s.query;
  }
}

// A boot sets the status to Online and takes both times from the clock, yet is_online stays false:
// that member needs a live session, and the service is called here without one. No connectors are
// created by a boot.
TEST_F(ChargePointRoundTrip, EveryBootMemberReadsBackThroughTheRoutes) {
  application::charging::services::ChargePointRegistration reg;
  reg.charge_point_id = "CP-BOOT";
  reg.vendor = "BootVendor";
  reg.model = "BootModel";
  reg.serial_number = "SN-B";
  reg.firmware_version = "FW-B";
  reg.iccid = "ICCID-B";
  reg.imsi = "IMSI-B";
  reg.meter_type = "MeterB";
  reg.meter_serial_number = "MSN-B";
  reg.ocpp_version = domain::OcppVersion::V201;
  // The service wants shared ownership, but the clock belongs to the fixture; the empty deleter
  // keeps the last pointer from deleting it.
  auto service = application::charging::services::ChargePointService::create(
      repositories_, std::shared_ptr<const time::Clock>(&resource_clock(), [](const time::Clock*) {}));
  auto booted = run_on_server(service->register_charge_point(reg));
  ASSERT_TRUE(booted) << booted.error().to_string();

  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP-BOOT").body,
            R"({"success":true,"data":{"id":"CP-BOOT","identity":"CP-BOOT","ocpp_version":"2.0.1",)"
            R"("vendor":"BootVendor","model":"BootModel","serial_number":"SN-B","firmware_version":"FW-B",)"
            R"("iccid":"ICCID-B","imsi":"IMSI-B","meter_type":"MeterB","meter_serial_number":"MSN-B",)"
            R"("status":"Online","is_online":false,"connectors":[],"registered_at":"2025-03-07T12:00:00Z",)"
            R"("last_heartbeat":"2025-03-07T12:00:00Z"}})");
}

// Each member of a creation body reaches the stored record.
TEST_F(ChargePointRoundTrip, EveryCreationMemberReadsBackThroughTheRoutes) {
  const Reply created = call(verb::post, "/api/v1/charge-points",
                             R"({"id":"CP-NEW","vendor":"NewVendor","model":"NewModel","serial_number":"SN-N",)"
                             R"("num_connectors":1})");
  ASSERT_EQ(created.status, 201u) << created.body;
  // num_connectors of 1 gives one connector with number 1 and default values. Members without a
  // value, such as error_code and last_shift_reset, are left out instead of being written as null.
  const std::string connector =
      R"({"id":1,"connector_id":1,"status":"Available","price_per_kwh":0,"currency":"UZS","price_per_minute":0,)"
      R"("session_fee":0,"total_energy_wh":0,"total_amount":0,"total_transaction_count":0,"shift_energy_wh":0,)"
      R"("shift_amount":0,"shift_transaction_count":0})";
  // Until its first boot the station is Unknown, with neither ocpp_version nor last_heartbeat.
  const std::string cp = R"({"id":"CP-NEW","identity":"CP-NEW","vendor":"NewVendor","model":"NewModel",)"
                         R"("serial_number":"SN-N","status":"Unknown","is_online":false,"connectors":[)" +
                         connector + R"(],"registered_at":"2025-03-07T12:00:00Z"})";
  EXPECT_EQ(created.body, R"({"success":true,"data":)" + cp + "}");
  // The second read must give the same text as the creation reply, which shows that the reply
  // matches what was stored and is not just the body sent back.
  EXPECT_EQ(get_as_admin("/api/v1/charge-points/CP-NEW").body, R"({"success":true,"data":)" + cp + "}");
}

}  // namespace
}  // namespace radu::http::testing
