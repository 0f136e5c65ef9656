/*
 * Checks how requests are turned into JSON text, mostly by building a record with designated
 * initializers and comparing the whole string that wire returns. This fixes three habits of the
 * writer: members sorted by name at each level, empty optionals left out, and date-times in UTC
 * with three fraction digits. Some texts are also read back with must_read and compared as
 * records, which shows that writing loses nothing but the time below a millisecond. The token
 * kToken is shared by several tests and is constant, so the tests do not depend on one another.
 */
#include "ocpp_types/v201/requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::at;
using testing::must_read;
using testing::wire;

// The member names of a written object, in the order the text shows them.
std::vector<std::string> keys_of(const std::string& text) {
  // Text that does not parse, or is not an object, gives an empty list, so the caller's comparison
  // fails with a readable difference. The parse result has to be tested before it is dereferenced.
  auto v = json::parse(text);
  std::vector<std::string> keys;
  if (!v || !v->if_object()) return keys;
  for (const auto& m : *v->if_object()) keys.push_back(m.key);
  return keys;
}

// The optional additional_info is not set, so the token is written with idToken and type alone.
const IdTokenType kToken{.id_token = "TAG", .type = IdTokenEnumType::ISO14443};

TEST(RequestsV201, ResetWritesOptionalEvseOnlyWhenPresent) {
  EXPECT_EQ(wire(ResetRequest{.type = ResetEnumType::Immediate}), R"({"type":"Immediate"})");
  EXPECT_EQ(wire(ResetRequest{.type = ResetEnumType::Immediate, .evse_id = 2}), R"({"evseId":2,"type":"Immediate"})");
  // The writer does not judge values: a negative evseId goes out as it is.
  EXPECT_EQ(wire(ResetRequest{.type = ResetEnumType::OnIdle, .evse_id = -7}), R"({"evseId":-7,"type":"OnIdle"})");
}

TEST(RequestsV201, ReserveNowAndRequestStartShowTheirMembersInNameOrder) {
  // Designated initializers have to follow the order of declaration, which here differs from the
  // order in the text. The id is set first but written fifth.
  ReserveNowRequest reserve{.id = 12,
                            .expiry_date_time = at(2024, 5, 1, 10, 0, 0, 999'999'000),
                            .connector_type = ConnectorEnumType::sBS1361,
                            .evse_id = 1,
                            .id_token = kToken,
                            .group_id_token = IdTokenType{.id_token = "G", .type = IdTokenEnumType::Local}};
  const std::string text = wire(reserve);
  // Checking the names apart from the full text makes an ordering fault easy to spot. A name that
  // is the start of another comes first, so id stands before idToken.
  EXPECT_EQ(keys_of(text),
            (std::vector<std::string>{"connectorType", "evseId", "expiryDateTime", "groupIdToken", "id", "idToken"}));
  EXPECT_EQ(text, R"({"connectorType":"sBS1361","evseId":1,"expiryDateTime":"2024-05-01T10:00:00.999Z",)"
                  R"("groupIdToken":{"idToken":"G","type":"Local"},"id":12,)"
                  R"("idToken":{"idToken":"TAG","type":"ISO14443"}})");
  // The three unset optionals vanish from the text, and a time on the full second still shows
  // .000.
  EXPECT_EQ(wire(ReserveNowRequest{.id = 1, .expiry_date_time = at(2024, 5, 1, 10, 0, 0), .id_token = kToken}),
            R"({"expiryDateTime":"2024-05-01T10:00:00.000Z","id":1,)"
            R"("idToken":{"idToken":"TAG","type":"ISO14443"}})");

  // The smallest useful profile: one schedule holding one period. The limit comes from the text
  // "16.0", and dereferencing the parse result relies on that literal being a valid decimal.
  ChargingProfileType profile{
      .id = 1,
      .stack_level = 0,
      .charging_profile_purpose = ChargingProfilePurposeEnumType::TxProfile,
      .charging_profile_kind = ChargingProfileKindEnumType::Relative,
      .charging_schedule = {ChargingScheduleType{.id = 1,
                                                 .charging_rate_unit = ChargingRateUnitEnumType::A,
                                                 .charging_schedule_period = {ChargingSchedulePeriodType{
                                                     .start_period = 0, .limit = *decimal::Decimal::parse("16.0")}}}}};
  RequestStartTransactionRequest start{
      .evse_id = 1, .remote_start_id = 42, .id_token = kToken, .charging_profile = profile, .group_id_token = kToken};
  const std::string start_text = wire(start);
  EXPECT_EQ(keys_of(start_text),
            (std::vector<std::string>{"chargingProfile", "evseId", "groupIdToken", "idToken", "remoteStartId"}));
  // The limit has to keep its digit after the point, 16.0 and not 16. A search for this piece
  // leaves the rest of the long text to the round trip below.
  EXPECT_NE(start_text.find(R"("chargingSchedulePeriod":[{"limit":16.0,"startPeriod":0}])"), std::string::npos)
      << start_text;
  // Read back, the written request is the same record.
  EXPECT_EQ(must_read<RequestStartTransactionRequest>(start_text), start);
  EXPECT_EQ(wire(RequestStartTransactionRequest{.remote_start_id = 1, .id_token = kToken}),
            R"({"idToken":{"idToken":"TAG","type":"ISO14443"},"remoteStartId":1})");
}

TEST(RequestsV201, WrittenDateTimesReadBackLoseOnlyTheSubMillisecondPart) {
  // Written as .999, the fraction 999'999'999 comes back as 999'000'000: cut, not rounded.
  ReserveNowRequest r{.id = 1, .expiry_date_time = at(2024, 5, 1, 10, 0, 0, 999'999'999), .id_token = kToken};
  auto back = must_read<ReserveNowRequest>(wire(r));
  EXPECT_EQ(back.expiry_date_time, at(2024, 5, 1, 10, 0, 0, 999'000'000));
  // With the one known difference put back, a single comparison covers the remaining members.
  back.expiry_date_time = r.expiry_date_time;
  EXPECT_EQ(back, r);
}

TEST(RequestsV201, RequestsWithoutMembersOrWithEveryMemberAbsentAreEmptyObjects) {
  EXPECT_EQ(wire(ClearCacheRequest{}), "{}");
  EXPECT_EQ(wire(GetLocalListVersionRequest{}), "{}");
  // These two requests do have members, but with each one absent the text is the same as for a
  // request that has none.
  EXPECT_EQ(wire(ClearChargingProfileRequest{}), "{}");
  EXPECT_EQ(wire(GetTransactionStatusRequest{}), "{}");
  // An evse_id of 0 is a value that has been set, so it is written. Leaving a member out depends
  // on whether the optional is filled, not on a zero inside it.
  EXPECT_EQ(wire(ClearChargingProfileRequest{
                .charging_profile_criteria =
                    ClearChargingProfileType{
                        .evse_id = 0,
                        .charging_profile_purpose = ChargingProfilePurposeEnumType::ChargingStationMaxProfile}}),
            R"({"chargingProfileCriteria":{"chargingProfilePurpose":"ChargingStationMaxProfile",)"
            R"("evseId":0}})");
}

TEST(RequestsV201, DeviceModelAndFirmwareRequests) {
  // Name order holds at each level: evse comes before name inside the component, and instance
  // before name inside the variable, although both are set the other way round.
  GetVariablesRequest get{
      .get_variable_data = {GetVariableDataType{.attribute_type = AttributeEnumType::Target,
                                                .component = {.name = "EVSE", .evse = EVSEType{.id = 1}},
                                                .variable = {.name = "Power", .instance = "Max"}}}};
  EXPECT_EQ(wire(get), R"({"getVariableData":[{"attributeType":"Target","component":{"evse":{"id":1},)"
                       R"("name":"EVSE"},"variable":{"instance":"Max","name":"Power"}}]})");
  // The decimal 0.5 is written as a bare number, without quotes, and 255 is the largest severity
  // the reader takes.
  SetVariableMonitoringRequest monitor{
      .set_monitoring_data = {SetMonitoringDataType{.value = *decimal::Decimal::parse("0.5"),
                                                    .type = MonitorEnumType::PeriodicClockAligned,
                                                    .severity = 255,
                                                    .component = {.name = "C"},
                                                    .variable = {.name = "V"}}}};
  EXPECT_EQ(wire(monitor), R"({"setMonitoringData":[{"component":{"name":"C"},"severity":255,)"
                           R"("type":"PeriodicClockAligned","value":0.5,"variable":{"name":"V"}}]})");
  // One million nanoseconds are one millisecond, so the fraction has to be padded to .001.
  UpdateFirmwareRequest fw{.request_id = 3,
                           .firmware = {.location = "https://fw/x.bin",
                                        .retrieve_date_time = at(2024, 5, 1, 10, 0, 0, 1'000'000),
                                        .signature = "sig"}};
  EXPECT_EQ(wire(fw), R"({"firmware":{"location":"https://fw/x.bin","retrieveDateTime":)"
                      R"("2024-05-01T10:00:00.001Z","signature":"sig"},"requestId":3})");
  // Zero retries is a set value and appears in the text. The fraction 123'999'999 is cut to .123,
  // where rounding would give .124.
  GetLogRequest log{.log_type = LogEnumType::SecurityLog,
                    .request_id = 1,
                    .retries = 0,
                    .log = {.remote_location = "ftp://x", .latest_timestamp = at(2024, 5, 1, 10, 0, 0, 123'999'999)}};
  EXPECT_EQ(wire(log), R"({"log":{"latestTimestamp":"2024-05-01T10:00:00.123Z","remoteLocation":"ftp://x"},)"
                       R"("logType":"SecurityLog","requestId":1,"retries":0})");
  // One entry has no idTokenInfo and the other has one, so both shapes occur in one list. Entries
  // keep the order of the vector; sorting applies to member names alone.
  SendLocalListRequest list{
      .version_number = 2,
      .update_type = UpdateEnumType::Differential,
      .local_authorization_list = std::vector<AuthorizationDataType>{
          {.id_token_info = std::nullopt, .id_token = kToken},
          {.id_token_info = IdTokenInfoType{.status = AuthorizationStatusEnumType::Expired}, .id_token = kToken}}};
  EXPECT_EQ(wire(list), R"({"localAuthorizationList":[{"idToken":{"idToken":"TAG","type":"ISO14443"}},)"
                        R"({"idToken":{"idToken":"TAG","type":"ISO14443"},"idTokenInfo":{"status":"Expired"}}],)"
                        R"("updateType":"Differential","versionNumber":2})");
  // The records can be compared directly because no date-time is set that could lose precision on
  // the way.
  EXPECT_EQ(must_read<SendLocalListRequest>(wire(list)), list);
  EXPECT_EQ(wire(ClearVariableMonitoringRequest{.id = {1, -2}}), R"({"id":[1,-2]})");
  // Both EVSE members are set here, so the nested object shows connectorId as well.
  EXPECT_EQ(wire(TriggerMessageRequest{.requested_message = MessageTriggerEnumType::SignV2GCertificate,
                                       .evse = EVSEType{.id = 1, .connector_id = 1}}),
            R"({"evse":{"connectorId":1,"id":1},"requestedMessage":"SignV2GCertificate"})");
  EXPECT_EQ(wire(GetCompositeScheduleRequest{.duration = 60, .evse_id = 0}), R"({"duration":60,"evseId":0})");
}

}  // namespace
}  // namespace radu::ocpp_v201
