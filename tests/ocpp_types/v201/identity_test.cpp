/*
 * Checks how the small records that messages embed, such as EVSE ids, tokens, components and
 * status details, are read from JSON and written back. Rejected input goes through error_of, which
 * gives the message text, or the marker <read> when the JSON is accepted; must_read returns the
 * record for a look at its members, and wire gives its compact text. Expected strings are compared
 * whole, so the wording of an error and the order of written members are both part of what is
 * fixed here. The tests share no state and can run in any order.
 */
#include "ocpp_types/v201/identity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ocpp_types/v201/support.hpp"

namespace radu::ocpp_v201 {
namespace {

using testing::Case;
using testing::error_of;
using testing::must_read;
using testing::wire;

TEST(IdentityV201, EvseIdentifiers) {
  // The numbers sit on the edges of a signed 32-bit id: -2147483648 is read, 2147483648 is one too
  // many, and 1.0 fails although its value is whole. An object may leave connectorId out, but the
  // array form has to hold both elements, so [3] fails where [3, null] is read.
  const Case cases[] = {
      {R"({"id": 1})", "<read>"},
      {R"({"id": 1, "connectorId": null})", "<read>"},
      {R"({"id": -2147483648})", "<read>"},
      {R"([3, null])", "<read>"},
      {R"({"id": "1"})", R"(invalid type: string "1", expected i32)"},
      {R"({"id": 1.0})", "invalid number"},
      {R"({"id": 2147483648})", "invalid number"},
      {R"({"connectorId": 2})", "missing field `id`"},
      {R"([3])", "invalid length 1, expected struct EVSEType with 2 elements"},
      {R"([3, null, 1])", "invalid length 3, expected fewer elements in array"},
      {R"("3")", R"(invalid type: string "3", expected struct EVSEType)"},
      // Members are read in name order: connectorId fails before id is read.
      {R"({"id": "a", "connectorId": "b"})", R"(invalid type: string "b", expected i32)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<EVSEType>(c.json), c.error) << c.json;

  // An explicit null ends up as the same empty optional as a member left out.
  EVSEType e = must_read<EVSEType>(R"({"id": 1, "connectorId": null})");
  EXPECT_EQ(e.id, 1);
  EXPECT_FALSE(e.connector_id.has_value());
  EXPECT_EQ(must_read<EVSEType>("[3, null]").id, 3);
  EXPECT_EQ(wire(EVSEType{.id = 1, .connector_id = std::nullopt}), R"({"id":1})");
  // The text is sorted by member name, so connectorId comes first although id is declared first.
  EXPECT_EQ(wire(EVSEType{.id = 1, .connector_id = 2}), R"({"connectorId":2,"id":1})");
}

TEST(IdentityV201, IdTokens) {
  // Names and variants are matched by exact case: IdToken does not count as idToken, and central
  // is not Central. A fault inside a list element comes out as the element's own message, with no
  // path to show where it was.
  const Case cases[] = {
      {"{}", "missing field `idToken`"},
      {R"({"IdToken": "A", "type": "Central"})", "missing field `idToken`"},
      {R"({"idToken": "A", "type": "central"})",
       "unknown variant `central`, expected one of `Central`, `eMAID`, `ISO14443`, `ISO15693`, "
       "`KeyCode`, `Local`, `MacAddress`, `NoAuthorization`"},
      {R"([null, "Central", null])", "invalid type: null, expected a string"},
      {R"("abc")", R"(invalid type: string "abc", expected struct IdTokenType)"},
      {R"({"idToken": "A", "type": "Central", "additionalInfo": [{"type": "x"}]})",
       "missing field `additionalIdToken`"},
      {R"({"idToken": "A", "type": "Central", "additionalInfo": {}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<IdTokenType>(c.json), c.error) << c.json;

  // An empty list has to stay distinct from an absent one: it is held as a present, empty vector
  // and written as [].
  auto empty = must_read<IdTokenType>(R"({"idToken": "A", "type": "eMAID", "additionalInfo": []})");
  ASSERT_TRUE(empty.additional_info.has_value());
  EXPECT_TRUE(empty.additional_info->empty());
  EXPECT_EQ(wire(empty), R"({"additionalInfo":[],"idToken":"A","type":"eMAID"})");
  // The unknown customData member is skipped on reading, so it is gone from the text written back.
  auto none = must_read<IdTokenType>(
      R"({"idToken": "A", "type": "Central", "additionalInfo": null,
          "customData": {"vendorId": "V", "x": [1]}})");
  EXPECT_FALSE(none.additional_info.has_value());
  EXPECT_EQ(wire(none), R"({"idToken":"A","type":"Central"})");
  // Array and object forms may be mixed at different depths. The entry read from ["B", "t"] is
  // written as an object, since the record does not remember which form it came from.
  auto info = must_read<IdTokenType>(R"({"idToken": "A", "type": "Local", "additionalInfo": [["B", "t"]]})");
  ASSERT_EQ(info.additional_info->size(), 1u);
  EXPECT_EQ((*info.additional_info)[0].additional_id_token, "B");
  EXPECT_EQ(wire(info), R"({"additionalInfo":[{"additionalIdToken":"B","type":"t"}],"idToken":"A","type":"Local"})");
}

TEST(IdentityV201, ComponentsStationsAndStatusDetails) {
  EXPECT_EQ(error_of<ComponentType>(R"({"name": "C", "evse": {"connectorId": 1}})"), "missing field `id`");
  // In the array form id comes first, so [2, 1] gives id 2 and connectorId 1.
  auto comp = must_read<ComponentType>(R"({"name": "C", "instance": "i", "evse": [2, 1]})");
  EXPECT_EQ(comp.evse->connector_id, 1);
  EXPECT_EQ(wire(comp), R"({"evse":{"connectorId":1,"id":2},"instance":"i","name":"C"})");
  EXPECT_EQ(wire(VariableType{.name = "V", .instance = std::nullopt}), R"({"name":"V"})");

  EXPECT_EQ(error_of<ChargingStationType>(R"({"model": "M"})"), "missing field `vendorName`");
  // An empty object still makes the modem present; just its two members are absent.
  auto cs = must_read<ChargingStationType>(R"({"model": "M", "vendorName": "V", "modem": {}})");
  ASSERT_TRUE(cs.modem.has_value());
  EXPECT_FALSE(cs.modem->iccid || cs.modem->imsi);
  // An empty array is judged by its length, not by the first missing field as an empty object
  // would be.
  EXPECT_EQ(error_of<ChargingStationType>("[]"),
            "invalid length 0, expected struct ChargingStationType with 5 elements");

  EXPECT_EQ(must_read<StatusInfoType>(R"({"reasonCode": ""})").reason_code, "");
  EXPECT_EQ(error_of<StatusInfoType>("5"), "invalid type: number, expected struct StatusInfoType");
  EXPECT_EQ(error_of<StatusInfoType>("false"), "invalid type: boolean `false`, expected struct StatusInfoType");

  EXPECT_EQ(error_of<OCSPRequestDataType>(
                R"({"hashAlgorithm": "MD5", "issuerNameHash": "a", "issuerKeyHash": "b",
                    "serialNumber": "c", "responderURL": "d"})"),
            "unknown variant `MD5`, expected one of `SHA256`, `SHA384`, `SHA512`");
  auto ocsp = must_read<OCSPRequestDataType>(R"(["SHA384", "a", "b", "c", "d"])");
  EXPECT_EQ(ocsp.responder_url, "d");
}

TEST(IdentityV201, IdTokenInfoWritesEvseListOnlyWhenPresent) {
  IdTokenInfoType info{.status = AuthorizationStatusEnumType::Accepted};
  EXPECT_EQ(wire(info), R"({"status":"Accepted"})");
  // A present list is written even with no elements, so emplace() alone adds "evseId":[] to the
  // text.
  info.evse_id.emplace();
  EXPECT_EQ(wire(info), R"({"evseId":[],"status":"Accepted"})");

  // The fraction of 999'999'000 ns must be cut to .999; rounding would carry it into the next
  // second. The quotes in the content check that the writer escapes them.
  IdTokenInfoType full{
      .status = AuthorizationStatusEnumType::NotAtThisTime,
      .cache_expiry_date_time = testing::at(2024, 5, 1, 10, 0, 0, 999'999'000),
      .charging_priority = -3,
      .language1 = "en",
      .evse_id = std::vector<std::int32_t>{1, 2},
      .language2 = "de",
      .group_id_token = IdTokenType{.id_token = "G", .type = IdTokenEnumType::Central},
      .personal_message =
          MessageContentType{
              .format = MessageFormatEnumType::UTF8, .language = std::nullopt, .content = "Hi \"there\""},
  };
  EXPECT_EQ(wire(full), R"({"cacheExpiryDateTime":"2024-05-01T10:00:00.999Z","chargingPriority":-3,)"
                        R"("evseId":[1,2],"groupIdToken":{"idToken":"G","type":"Central"},)"
                        R"("language1":"en","language2":"de",)"
                        R"("personalMessage":{"content":"Hi \"there\"","format":"UTF8"},)"
                        R"("status":"NotAtThisTime"})");
  // Written and read back, the record writes the same text again.
  EXPECT_EQ(wire(must_read<IdTokenInfoType>(wire(full))), wire(full));
}

}  // namespace
}  // namespace radu::ocpp_v201
