// Remote start (with its pending charging limit), change availability, data transfer
// and transaction status over real sockets: REST call -> the exact CALL on the station's
// socket -> the station's reply -> the REST answer, for both OCPP versions; the flows'
// refusals; the pending limit taken by the next transaction, and its expiry.
#include <gtest/gtest.h>

#include "command_routes_fixture.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "shared/log/capture.hpp"

namespace radu::http::testing {
namespace {

using verb = beast::http::verb;

// Each CommandFlow row becomes a separate test, so a failure names a single route and case. A row
// holds, in order, the test name, OCPP version, route, REST body, expected action and payload, the
// station's reply, then the expected HTTP status and body.
class StartFlows : public CommandRoutesFixture, public ::testing::WithParamInterface<CommandFlow> {};

// One body serves all rows: the command side is started first, then play() is handed the row. A
// new case therefore needs a new row in the table below and no new test code.
TEST_P(StartFlows, RestCallSendsTheExactFrameAndAnswersTheReply) {
  start_commands();
  play(GetParam());
}

// The text stops where the parser's detail would begin and has no closing quote or brace, so it
// can match only the start of an answer, not a whole one. The rows that expect status 500 use it,
// each for a station reply that cannot be read as that command's response.
const std::string kInvalid = R"({"success":false,"data":null,"error":"Invalid response: Failed to parse response: )";

INSTANTIATE_TEST_SUITE_P(
    Routes, StartFlows,
    ::testing::Values(
        // Remote start.
        CommandFlow{
            "RemoteStart16NoConnector", "ocpp1.6", "remote-start", R"({"id_tag":"TAG-1"})", "RemoteStartTransaction",
            R"({"idTag":"TAG-1"})", R"({"status":"Rejected"})", 200,
            R"({"success":true,"data":{"status":"Rejected","message":"Remote start rejected by charge point"}})"},
        CommandFlow{"RemoteStart16Connector0", "ocpp1.6", "remote-start", R"({"id_tag":"T","connector_id":0})",
                    "RemoteStartTransaction", R"({"connectorId":0,"idTag":"T"})", R"({"status":"Accepted"})", 200,
                    R"({"success":true,"data":{"status":"Accepted","message":"Remote start accepted"}})"},
        CommandFlow{"RemoteStart201Evse", "ocpp2.0.1", "remote-start", R"({"id_tag":"T","connector_id":2})",
                    "RequestStartTransaction",
                    R"({"evseId":2,"remoteStartId":1,"idToken":{"idToken":"T","type":"Central"}})",
                    R"({"status":"Accepted","transactionId":"st-9","statusInfo":{"reasonCode":"x"}})", 200,
                    R"({"success":true,"data":{"status":"Accepted","message":"Remote start accepted"}})"},
        CommandFlow{
            "RemoteStart201NoEvse", "ocpp2.0.1", "remote-start", R"({"id_tag":"T"})", "RequestStartTransaction",
            R"({"remoteStartId":1,"idToken":{"idToken":"T","type":"Central"}})", R"({"status":"Rejected"})", 200,
            R"({"success":true,"data":{"status":"Rejected","message":"Remote start rejected by charge point"}})"},
        CommandFlow{"RemoteStartUnknownStatus", "ocpp1.6", "remote-start", R"({"id_tag":"T"})",
                    "RemoteStartTransaction", R"({"idTag":"T"})", R"({"status":"Scheduled"})", 500, kInvalid},
        // Change availability.
        CommandFlow{"Availability16WholeChargePoint", "ocpp1.6", "change-availability",
                    R"({"connector_id":0,"type":"INOPERATIVE"})", "ChangeAvailability",
                    R"({"connectorId":0,"type":"Inoperative"})", R"({"status":"Scheduled"})", 200,
                    R"({"success":true,"data":{"status":"Scheduled","message":"Availability change scheduled"}})"},
        CommandFlow{"Availability16Connector", "ocpp1.6", "change-availability",
                    R"({"connector_id":3,"type":"operative"})", "ChangeAvailability",
                    R"({"connectorId":3,"type":"Operative"})", R"({"status":"Accepted"})", 200,
                    R"({"success":true,"data":{"status":"Accepted","message":"Availability changed"}})"},
        CommandFlow{"Availability201WholeStation", "ocpp2.0.1", "change-availability",
                    R"({"connector_id":0,"type":"Operative"})", "ChangeAvailability",
                    R"({"operationalStatus":"Operative"})",
                    R"({"status":"Rejected","statusInfo":{"reasonCode":"busy"}})", 200,
                    R"({"success":true,"data":{"status":"Rejected","message":"Availability change rejected"}})"},
        CommandFlow{"Availability201Evse", "ocpp2.0.1", "change-availability",
                    R"({"connector_id":2,"type":"InOperative"})", "ChangeAvailability",
                    R"({"operationalStatus":"Inoperative","evse":{"id":2}})", R"({"status":"Accepted"})", 200,
                    R"({"success":true,"data":{"status":"Accepted","message":"Availability changed"}})"},
        CommandFlow{"AvailabilityNotSupported", "ocpp2.0.1", "change-availability",
                    R"({"connector_id":1,"type":"operative"})", "ChangeAvailability",
                    R"({"operationalStatus":"Operative","evse":{"id":1}})", R"({"status":"NotSupported"})", 500,
                    kInvalid},
        // Data transfer: 1.6 keeps its text rule, 2.0.1 passes any JSON value through.
        CommandFlow{"DataTransfer16VendorOnly", "ocpp1.6", "data-transfer", R"({"vendor_id":"ACME"})", "DataTransfer",
                    R"({"vendorId":"ACME"})", R"({"status":"UnknownVendorId"})", 200,
                    R"({"success":true,"data":{"status":"UnknownVendorId"}})"},
        CommandFlow{"DataTransfer16JsonText", "ocpp1.6", "data-transfer",
                    R"({"vendor_id":"ACME","message_id":"","data":"{\"a\":1}"})", "DataTransfer",
                    R"({"vendorId":"ACME","messageId":"","data":"{\"a\":1}"})", R"({"status":"Accepted","data":"ok"})",
                    200, R"({"success":true,"data":{"status":"Accepted","data":"ok"}})"},
        CommandFlow{"DataTransfer16ObjectData", "ocpp1.6", "data-transfer", R"({"vendor_id":"ACME"})", "DataTransfer",
                    R"({"vendorId":"ACME"})", R"({"status":"Accepted","data":{"a":1}})", 500, kInvalid},
        CommandFlow{"DataTransfer201ObjectData", "ocpp2.0.1", "data-transfer",
                    R"({"vendor_id":"ACME","message_id":"M","data":"[1]"})", "DataTransfer",
                    R"({"messageId":"M","data":"[1]","vendorId":"ACME"})",
                    R"({"status":"Rejected","data":{"a":[1,true]},"statusInfo":{"reasonCode":"x"}})", 200,
                    R"({"success":true,"data":{"status":"Rejected","data":{"a":[1,true]}}})"},
        CommandFlow{"DataTransfer201NumberData", "ocpp2.0.1", "data-transfer", R"({"vendor_id":"ACME"})",
                    "DataTransfer", R"({"vendorId":"ACME"})", R"({"status":"Accepted","data":7})", 200,
                    R"({"success":true,"data":{"status":"Accepted","data":7}})"},
        CommandFlow{"DataTransfer201NullData", "ocpp2.0.1", "data-transfer", R"({"vendor_id":"ACME"})", "DataTransfer",
                    R"({"vendorId":"ACME"})", R"({"status":"UnknownMessageId","data":null})", 200,
                    R"({"success":true,"data":{"status":"UnknownMessageId"}})"},
        // Transaction status.
        CommandFlow{"TransactionStatusInGeneral", "ocpp2.0.1", "transaction-status", "{}", "GetTransactionStatus", "{}",
                    R"({"messagesInQueue":false})", 200, R"({"success":true,"data":{"messages_in_queue":false}})"},
        CommandFlow{"TransactionStatusOfOne", "ocpp2.0.1", "transaction-status", R"({"transaction_id":"tx-7"})",
                    "GetTransactionStatus", R"({"transactionId":"tx-7"})",
                    R"({"messagesInQueue":true,"ongoingIndicator":true})", 200,
                    R"({"success":true,"data":{"ongoing_indicator":true,"messages_in_queue":true}})"},
        CommandFlow{"TransactionStatusNullIndicator", "ocpp2.0.1", "transaction-status", "{}", "GetTransactionStatus",
                    "{}", R"({"ongoingIndicator":null,"messagesInQueue":true})", 200,
                    R"({"success":true,"data":{"messages_in_queue":true}})"},
        CommandFlow{"TransactionStatusNoQueueFlag", "ocpp2.0.1", "transaction-status", "{}", "GetTransactionStatus",
                    "{}", R"({"ongoingIndicator":false})", 500, kInvalid}),
    command_flow_name);

// The refusals are taken in the order the server applies them: unreadable body (422), station not
// connected (404), version without the command (400), then the flow's own checks (400). The order
// matters because each group is built to pass the checks before it.
TEST_F(CommandRoutesFixture, StartAvailabilityAndStatusRefusalsSendNothing) {
  start_commands();
  // One station per version stays connected for the whole test, so the later 400 answers cannot be
  // mistaken for the 404 of a missing station. Neither station replies to anything here, so a
  // command sent by mistake would be left pending.
  Station v16(ws_port_, "CP16", "ocpp1.6");
  Station v201(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP16"));
  ASSERT_TRUE(connected("CP201"));

  // The body reader refuses first, even without a session; then the pre-check.
  EXPECT_EQ(op_post("/api/v1/charge-points/NOPE/data-transfer", R"({"message_id":"M"})").status, 422u);
  // A negative connector is refused while the body is read, hence 422. A number that is merely too
  // large, such as 2147483648 further down, gets through the reader and is refused by the flow
  // with 400.
  EXPECT_EQ(
      op_post("/api/v1/charge-points/NOPE/change-availability", R"({"connector_id":-1,"type":"operative"})").status,
      422u);
  EXPECT_EQ(op_post("/api/v1/charge-points/NOPE/change-availability", R"({"connector_id":1})").status, 422u);
  // The loop variable is a std::string because the list holds plain literals, and the URL below is
  // built by appending it.
  for (const std::string path : {"remote-start", "change-availability", "data-transfer", "transaction-status"}) {
    // One body carries the members all four routes need, so none of them stops at 422. Its type
    // "bogus" and limit_type "x" would be refused by the flows, so getting 404 shows that the
    // connection is checked before those values.
    Reply r = op_post("/api/v1/charge-points/NOPE/" + path,
                      R"({"id_tag":"T","connector_id":1,"type":"bogus","vendor_id":"V","limit_type":"x"})");
    EXPECT_EQ(r.status, 404u) << path;
    EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":"Charge point 'NOPE' is not connected"})");
  }

  // 1.6 has no transaction status: refused, nothing sent, still counted.
  const double asked = commands_total("get_transaction_status");
  Reply refused = op_post("/api/v1/charge-points/CP16/transaction-status", "{}");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(
      refused.body,
      R"({"success":false,"data":null,"error":"Unsupported version: GetTransactionStatus is not supported for OCPP 1.6"})");
  // Counters are compared with a reading taken just before, not with fixed numbers, so counts left
  // by earlier requests do not matter. Here the refused command still adds exactly one.
  EXPECT_EQ(commands_total("get_transaction_status"), asked + 1);

  // The flows' own checks, after the pre-check; nothing sent, nothing counted.
  struct Refusal {
    std::string path, body, error;
  };
  // The rows also fix which check wins when two could fail. "kwh" without a value is reported as
  // an unknown type, not as a missing value, and -0.5 without a type is reported as out of range,
  // not as a missing type. Unlike availability types, limit types are case-sensitive ("Energy" is
  // refused), and a trailing space is not trimmed from "inoperative ". A null limit_value counts
  // as absent.
  const Refusal refusals[] = {
      {"change-availability", R"({"connector_id":1,"type":"available"})",
       "Unknown availability type 'available': expected one of operative, inoperative"},
      {"change-availability", R"({"connector_id":1,"type":""})",
       "Unknown availability type '': expected one of operative, inoperative"},
      {"change-availability", R"({"connector_id":1,"type":"inoperative "})",
       "Unknown availability type 'inoperative ': expected one of operative, inoperative"},
      {"change-availability", R"({"connector_id":2147483648,"type":"operative"})",
       "connector_id 2147483648 is out of range (at most 2147483647)"},
      {"remote-start", R"({"id_tag":"T","connector_id":4294967295})",
       "connector_id 4294967295 is out of range (at most 2147483647)"},
      {"remote-start", R"({"id_tag":"T","limit_type":"Energy","limit_value":10})",
       "Unknown limit type 'Energy': expected one of energy, amount, soc"},
      {"remote-start", R"({"id_tag":"T","limit_type":"kwh"})",
       "Unknown limit type 'kwh': expected one of energy, amount, soc"},
      {"remote-start", R"({"id_tag":"T","limit_type":"soc","limit_value":0})",
       "limit_value must be a finite number above 0"},
      {"remote-start", R"({"id_tag":"T","limit_type":"energy","limit_value":-5})",
       "limit_value must be a finite number above 0"},
      {"remote-start", R"({"id_tag":"T","limit_value":-0.5})", "limit_value must be a finite number above 0"},
      // A limit needs both members: the one missing is named, nothing is dropped silently.
      {"remote-start", R"({"id_tag":"T","limit_type":"energy","external_order_id":"X"})",
       "limit_value is required with limit_type"},
      {"remote-start", R"({"id_tag":"T","limit_value":12.5})", "limit_type is required with limit_value"},
      {"remote-start", R"({"id_tag":"T","limit_type":"soc","limit_value":null})",
       "limit_value is required with limit_type"},
  };
  // Both baselines are read after the 404 and version checks above, so only the refusals in the
  // loop can move them.
  const double starts = commands_total("remote_start");
  const double changes = commands_total("change_availability");
  // Every refusal is tried against both versions with the same expected text, which shows that
  // these checks do not depend on the protocol.
  for (const char* cp : {"CP16", "CP201"}) {
    for (const auto& c : refusals) {
      Reply r = op_post(std::string("/api/v1/charge-points/") + cp + "/" + c.path, c.body);
      EXPECT_EQ(r.status, 400u) << cp << " " << c.body;
      // The error is pasted into the JSON unescaped, which works because the messages quote values
      // with single quotes. A new row whose message holds a double quote or backslash would need
      // escaping here.
      EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.error + R"("})") << c.body;
    }
  }
  EXPECT_EQ(commands_total("remote_start"), starts);
  EXPECT_EQ(commands_total("change_availability"), changes);
  // No CALL may be waiting for a station's answer. This catches a request that was refused over
  // REST but still went out on the socket.
  EXPECT_EQ(sender_->pending_count(), 0u);
}

// --- the pending charging limit ------------------------------------------------------------

class PendingLimit : public CommandRoutesFixture {
 protected:
  // The clock is put in place here, before any test calls start_commands(), so the services are
  // started with the manual clock already set.
  void SetUp() override {
    CommandRoutesFixture::SetUp();
    // The deleter does nothing because the clock is a member of this fixture; a normal shared_ptr
    // would try to delete an object that was never allocated with new.
    service_clock_ = std::shared_ptr<const time::Clock>(&limit_clock_, [](const time::Clock*) {});
  }

  // A remote start answered `status` by the station.
  Reply remote_start(Station& cp, const std::string& body, const std::string& status) {
    // The request has to run asynchronously: its answer depends on the station's reply, which this
    // same thread sends two lines below. A blocking call would never reach that reply.
    auto reply = rest_async(verb::post, "/api/v1/charge-points/" + id_ + "/remote-start", body);
    auto call = cp.next_call();
    cp.reply(call, R"({"status":")" + status + R"("})");
    // Waiting for the REST answer means the start has been fully answered before the caller starts
    // a transaction or moves the clock.
    return reply.get();
  }
  // Starts a 1.6 transaction on `connector` (each a second after the last: the same
  // start again would be its repeat); its stored limit members, "|"-joined.
  std::string start16(Station& cp, int connector) {
    // The counter becomes the seconds of the timestamp, padded to two digits: the fourth start in
    // a test gets 3 and sends 10:00:03Z. That leaves room for 60 starts per test before the
    // timestamp stops being valid.
    const int second = starts_++;
    const std::string started =
        cp.call("StartTransaction", R"({"connectorId":)" + std::to_string(connector) +
                                        R"(,"idTag":"TAG","meterStart":0,"timestamp":"2024-01-01T10:00:)" +
                                        (second < 10 ? "0" : "") + std::to_string(second) + R"(Z"})");
    auto tx = parse_json(started);
    // The id is kept as the number's own text, since it is only pasted into the query.
    const std::string tx_id(tx.as_object().find("transactionId")->as_number().text());
    return stored_limit(tx_id);
  }
  // The argument is placed in the SQL as an expression, so it may be a literal id or a subquery,
  // as the 2.0.1 test uses. Missing columns read as "-", so a transaction without a limit gives
  // "-|-|-".
  std::string stored_limit(const std::string& tx_id) {
    return sql(
        "SELECT coalesce(limit_type, '-') || '|' || coalesce(limit_value, '-') || '|' || "
        "coalesce(external_order_id, '-') FROM transactions WHERE id = " +
        tx_id);
  }

  time::ManualClock limit_clock_;
  // The station remote_start() addresses. It must equal the identity the test's Station connects
  // with, so a test using another name sets it first.
  std::string id_ = "CP1";
  int starts_ = 0;
};

TEST_F(PendingLimit, AnAcceptedStartsLimitGoesToTheNextTransactionOnItsConnectorOnly) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");

  // Capturing starts before the first remote start and covers only the handlers' log target, so
  // the exact list comparisons below see the limit messages without other logging.
  log::Capture capture(log::Level::info, std::string(modules::commands::kHandlersLogTarget));
  Reply r = remote_start(cp, R"({"id_tag":"TAG","connector_id":2,"limit_type":"soc","limit_value":80,
                                 "external_order_id":"ORD-1"})",
                         "Accepted");
  EXPECT_EQ(r.body, R"({"success":true,"data":{"status":"Accepted","message":"Remote start accepted"}})");
  // The limit is keyed by station and connector, here CP1:2. The log prints the value as 80, while
  // the stored column reads back as 80.0.
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Set pending charging limit for CP1:2 - soc = 80"}));

  // Rejected: nothing is stored (connector 1).
  remote_start(cp, R"({"id_tag":"TAG","limit_type":"energy","limit_value":15000})", "Rejected");
  // The count is still one, from the accepted start before it, so the rejected start logged no
  // limit.
  EXPECT_EQ(capture.messages().size(), 1u);

  // Connector 1 starts first, while the limit for connector 2 is still waiting. The empty result
  // shows both that the rejected limit was not kept and that another connector's limit is not
  // taken.
  EXPECT_EQ(start16(cp, 1), "-|-|-");
  EXPECT_EQ(start16(cp, 2), "soc|80.0|ORD-1");
  EXPECT_EQ(start16(cp, 2), "-|-|-");  // taken once

  // A later limit for the same key replaces the earlier; no connector means connector 1.
  capture.clear();
  // Two accepted starts follow each other with no transaction between them, so the second finds
  // the first limit still pending under CP1:1 and overwrites it.
  remote_start(cp, R"({"id_tag":"TAG","limit_type":"amount","limit_value":5})", "Accepted");
  remote_start(cp, R"({"id_tag":"TAG","limit_type":"energy","limit_value":12.5})", "Accepted");
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Set pending charging limit for CP1:1 - amount = 5",
                                                          "Set pending charging limit for CP1:1 - energy = 12.5"}));
  // The last part is "-" because neither of these two requests gave an external_order_id; the
  // earlier ORD-1 does not carry over.
  EXPECT_EQ(start16(cp, 1), "energy|12.5|-");
}

TEST_F(PendingLimit, A201StartTakesTheLimitOfItsEvse) {
  id_ = "CP201";
  start_commands();
  Station cp(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP201"));
  cp.call("BootNotification", R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})");
  // No connector_id is given, so the limit is held for connector 1. The event below matches it
  // through its evse id of 1.
  remote_start(cp, R"({"id_tag":"TAG","limit_type":"energy","limit_value":15000,"external_order_id":"ORD-2"})",
               "Accepted");
  cp.call("TransactionEvent", R"({"eventType":"Started","timestamp":"2024-01-01T10:00:00Z","triggerReason":"Authorized",
            "seqNo":0,"transactionInfo":{"transactionId":"st-1"},"evse":{"id":1,"connectorId":1},
            "idToken":{"idToken":"TAG","type":"ISO14443"}})");
  // The station's own id "st-1" is text and not the row's key, so the newest row is looked up
  // instead. This holds because the test starts a single transaction.
  EXPECT_EQ(stored_limit("(SELECT max(id) FROM transactions)"), "energy|15000.0|ORD-2");
}

TEST_F(PendingLimit, ALimitNoTransactionTookWithinTenMinutesIsDropped) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");

  remote_start(cp, R"({"id_tag":"TAG","connector_id":1,"limit_type":"energy","limit_value":1000})", "Accepted");
  // One second short of the limit's life, at 9 min 59 s, it must still be taken.
  limit_clock_.advance(std::chrono::minutes(10) - std::chrono::seconds(1));
  EXPECT_EQ(start16(cp, 1), "energy|1000.0|-");

  remote_start(cp, R"({"id_tag":"TAG","connector_id":2,"limit_type":"energy","limit_value":2000})", "Accepted");
  // Exactly ten minutes after being set the limit is already gone, so the boundary itself counts
  // as expired. The age runs from this limit's own start, not from the time the clock had already
  // advanced.
  limit_clock_.advance(std::chrono::minutes(10));
  EXPECT_EQ(start16(cp, 2), "-|-|-");
  // Setting it again starts a new ten minutes.
  remote_start(cp, R"({"id_tag":"TAG","connector_id":2,"limit_type":"soc","limit_value":90})", "Accepted");
  // Fifteen minutes have now passed since the dropped limit of 2000 was set, but only five since
  // this one, so it is still there to be taken.
  limit_clock_.advance(std::chrono::minutes(5));
  EXPECT_EQ(start16(cp, 2), "soc|90.0|-");
}

}  // namespace
}  // namespace radu::http::testing
