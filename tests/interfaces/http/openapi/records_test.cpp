// Record schemas from member tables, their facts, the envelope and page wrappers, the
// composed names and the collectors.

#include <gtest/gtest.h>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/openapi/records.hpp"
#include "interfaces/http/openapi/writer.hpp"

namespace radu::http::openapi::testing::records_cases {

// Turns small local records into OpenAPI schemas and compares the written JSON byte for byte, then
// does the same checks on real DTOs wrapped in envelopes and pages. A record supplies its member
// table through json_describe and may adjust the result through openapi_facts; record_schema
// combines the two. component_schema and component_name then work from a C++ type, and collect
// lists the pairs that a set of types brings along. The local types and their describing functions
// sit together in a named namespace, where argument-dependent lookup on json::tag finds them.
enum class Colour { Red, Green };
// The expected schema for a member of this type is a plain string: the two names given here do not
// show up in it as a list of allowed values.
constexpr auto json_describe(json::tag<Colour>) { return json::enumeration<Colour>("Colour", "Red", "Green"); }

// Used by Sample both directly and as an array element, and in both places the schema holds a
// reference to this record instead of its members.
struct Inner {
  std::string label;
};
constexpr auto json_describe(json::tag<Inner>) { return json::record("Inner", json::member("label", &Inner::label)); }

// Has a member for each kind of type mapping under test. The declared order differs from
// alphabetical order on purpose of the comparison: required keeps the table's order, while
// properties come out sorted by name.
struct Sample {
  std::string id;
  // An optional member becomes nullable, with type ["integer","null"], and is left out of
  // required.
  std::optional<std::int32_t> count;
  std::uint32_t connector = 0;
  std::int64_t total = 0;
  // Unsigned, so it gets a minimum of 0. The total member above is signed and has none.
  std::uint64_t big = 0;
  bool active = false;
  double ratio = 0;
  time::UtcDateTime at;
  std::optional<time::UtcDateTime> ended;
  Colour colour = Colour::Red;
  std::vector<std::string> names;
  // The null belongs to the array and not to its elements: the type is ["array","null"], while
  // items is still a bare reference to Inner.
  std::optional<std::vector<Inner>> inners;
  Inner inner;
  // Free-form JSON gives the empty schema {}, yet the member is still listed as required because
  // it is not optional.
  json::Value extra;
  std::string note;
};
// The order of the entries here is the order of the required list, so moving a line changes the
// expected text.
constexpr auto json_describe(json::tag<Sample>) {
  using T = Sample;
  return json::record(
      "Sample", json::member("id", &T::id), json::member("count", &T::count), json::member("connector", &T::connector),
      json::member("total", &T::total), json::member("big", &T::big), json::member("active", &T::active),
      json::member("ratio", &T::ratio), json::member("at", &T::at), json::member("ended", &T::ended),
      json::member("colour", &T::colour), json::member("names", &T::names), json::member("inners", &T::inners),
      json::member("inner", &T::inner), json::member("extra", &T::extra), json::member("note", &T::note));
}
// Facts are matched to members by name. What a fact leaves unset stays as derived from the C++
// type: count sets an example here and still keeps its int32 format.
inline RecordFacts openapi_facts(json::tag<Sample>) {
  RecordFacts f;
  f.description = "A sample";
  FieldFacts big;
  big.name = "big";
  // An empty format removes the derived one, which is different from not setting it: ended has no
  // facts and keeps date-time, while at loses it through the same assignment below.
  big.format = std::string();
  big.description = "no format";
  FieldFacts at;
  at.name = "at";
  at.format = std::string();
  FieldFacts note;
  note.name = "note";
  // Takes the member out of required without making it nullable, so note stays a plain string that
  // a sender may leave out.
  note.not_required = true;
  FieldFacts count;
  count.name = "count";
  count.example = json::Value(3);
  // This order differs from the member table and has no effect on the schema.
  f.fields = {big, at, note, count};
  return f;
}

// The counterexample for facts_fit: its table knows the member "a", while its facts speak of "b",
// as would happen after a rename made in one place.
struct Drifted {
  std::string a;
};
constexpr auto json_describe(json::tag<Drifted>) { return json::record("Drifted", json::member("a", &Drifted::a)); }
inline RecordFacts openapi_facts(json::tag<Drifted>) {
  RecordFacts f;
  FieldFacts b;
  b.name = "b";
  f.fields.push_back(b);
  return f;
}

namespace {

TEST(OpenApiRecords, SchemaFollowsTheMemberTableAndTheFacts) {
  // Of the 15 members, 11 are required: count, ended and inners drop out as optionals, and note
  // drops out through its facts.
  EXPECT_EQ(write_part(record_schema<Sample>()),
            R"({"type":"object","description":"A sample",)"
            R"("required":["id","connector","total","big","active","ratio","at","colour","names","inner","extra"],)"
            R"("properties":{"active":{"type":"boolean"},"at":{"type":"string"},)"
            R"("big":{"type":"integer","description":"no format","minimum":0},)"
            R"("colour":{"type":"string"},"connector":{"type":"integer","format":"int32","minimum":0},)"
            R"("count":{"type":["integer","null"],"format":"int32","example":3},)"
            R"("ended":{"type":["string","null"],"format":"date-time"},"extra":{},"id":{"type":"string"},)"
            R"("inner":{"$ref":"#/components/schemas/Inner"},)"
            R"("inners":{"type":["array","null"],"items":{"$ref":"#/components/schemas/Inner"}},)"
            R"("names":{"type":"array","items":{"type":"string"}},"note":{"type":"string"},)"
            R"("ratio":{"type":"number","format":"double"},"total":{"type":"integer","format":"int64"}}})");
  EXPECT_TRUE(facts_fit<Sample>());
  EXPECT_FALSE(facts_fit<Drifted>());
}

// A name is built from the outside in: the wrapper, then Vec for a vector, then the innermost
// type, joined by underscores. So ApiResponse of a vector of strings gives ApiResponse_Vec_String.
TEST(OpenApiRecords, ComposedNames) {
  namespace cp = modules::charge_points;
  EXPECT_EQ(component_name<ApiResponse<std::string>>(), "ApiResponse_String");
  EXPECT_EQ(component_name<ApiResponse<std::vector<std::string>>>(), "ApiResponse_Vec_String");
  EXPECT_EQ(component_name<ApiResponse<std::vector<cp::ChargePointDto>>>(), "ApiResponse_Vec_ChargePointDto");
  EXPECT_EQ(component_name<domain::PaginatedResponse<modules::id_tags::IdTagDto>>(), "PaginatedResponse_IdTagDto");
  EXPECT_EQ(component_name<cp::ConnectorDto>(), "ConnectorDto");
}

// The envelope: exactly type, description, required ["success"] and the three
// properties; "data" the payload's complete inline schema.
TEST(OpenApiRecords, EnvelopeAroundAPayload) {
  // The payload is written once and spliced into the expected text below, so the test stays valid
  // when this DTO gains or loses members.
  Schema stats = record_schema<modules::monitoring::ConnectionStatsDto>();
  const Schema env = api_response_schema({stats});
  const std::string data = write_part(stats);
  EXPECT_EQ(write_part(env), R"({"type":"object","description":"Standard API response wrapper","required":["success"],)"
                             R"("properties":{"data":)" +
                                 data + R"(,"error":{"type":["string","null"]},"success":{"type":"boolean"}}})");
  // Elements after the first are not used.
  EXPECT_EQ(api_response_schema({stats, string_schema()}), env);
  // Here the same wrapper is reached from the C++ type. A payload that is no record, such as a
  // string or an array of strings, is placed under data in the same way.
  EXPECT_EQ(write_part(*component_schema<ApiResponse<std::string>>().properties.find("data")), R"({"type":"string"})");
  EXPECT_EQ(write_part(*component_schema<ApiResponse<std::vector<std::string>>>().properties.find("data")),
            R"({"type":"array","items":{"type":"string"}})");
  // A payload that refers to another component keeps the reference inside the copy.
  const Schema login = component_schema<ApiResponse<modules::auth::LoginResponse>>();
  // Inlining goes one level deep: LoginResponse is copied whole into data, but its user member
  // still points to UserInfo, so that component must be registered too.
  EXPECT_EQ(*login.properties.find("data"), record_schema<modules::auth::LoginResponse>());
  EXPECT_EQ(login.properties.find("data")->properties.find("user")->ref, "#/components/schemas/UserInfo");
}

// The instances the response-wrapper Parts list: name, and "data" equal to the payload's
// registered schema (or the array of it) rather than a reference.
template <class P>
void expect_instance(const std::string& name) {
  // The helper runs for many types, and the trace tells which instance a failure belongs to.
  SCOPED_TRACE(name);
  EXPECT_EQ(component_name<ApiResponse<P>>(), name);
  const Schema env = component_schema<ApiResponse<P>>();
  EXPECT_EQ(env.required, std::vector<std::string>{"success"});
  EXPECT_EQ(*env.properties.find("data"), inline_schema<P>());
  // The equality above would also hold if both sides were the same reference, so this line is what
  // proves that data is inline.
  EXPECT_FALSE(env.properties.find("data")->is_ref());
}

TEST(OpenApiRecords, EnvelopeInstancesOfTheWrapperParts) {
  namespace cp = modules::charge_points;
  namespace cmd = modules::commands;
  namespace an = application::analytics;
  // The names are spelled out by hand, so renaming a DTO in its member table shows up here as a
  // changed component name.
  expect_instance<modules::monitoring::ConnectionStatsDto>("ApiResponse_ConnectionStatsDto");
  expect_instance<an::RevenueResponse>("ApiResponse_RevenueResponse");
  expect_instance<modules::auth::UserInfo>("ApiResponse_UserInfo");
  expect_instance<cmd::ConfigurationResponse>("ApiResponse_ConfigurationResponse");
  expect_instance<cmd::ClearVariableMonitoringResponse>("ApiResponse_ClearVariableMonitoringResponse");
  expect_instance<an::EnergyResponse>("ApiResponse_EnergyResponse");
  expect_instance<cp::SetPasswordResponse>("ApiResponse_SetPasswordResponse");
  expect_instance<cp::ChargePointStats>("ApiResponse_ChargePointStats");
  expect_instance<cp::ChargePointDto>("ApiResponse_ChargePointDto");
  expect_instance<std::vector<cp::ChargePointDto>>("ApiResponse_Vec_ChargePointDto");
  expect_instance<cmd::DataTransferResponse>("ApiResponse_DataTransferResponse");
  expect_instance<modules::users::UserDto>("ApiResponse_UserDto");
  expect_instance<modules::reservations::ReservationDto>("ApiResponse_ReservationDto");
  expect_instance<cp::ConnectorDto>("ApiResponse_ConnectorDto");
  expect_instance<cmd::GetChargingProfilesHttpResponse>("ApiResponse_GetChargingProfilesHttpResponse");
  expect_instance<an::PeakHoursResponse>("ApiResponse_PeakHoursResponse");
  expect_instance<std::vector<cp::ConnectorDto>>("ApiResponse_Vec_ConnectorDto");
  expect_instance<cmd::GetDiagnosticsResponse>("ApiResponse_GetDiagnosticsResponse");
  expect_instance<modules::reservations::CancelReservationResponse>("ApiResponse_CancelReservationResponse");
  expect_instance<cmd::UpdateFirmwareResponse>("ApiResponse_UpdateFirmwareResponse");
  expect_instance<cmd::SetMonitoringBaseResponse>("ApiResponse_SetMonitoringBaseResponse");
  expect_instance<std::string>("ApiResponse_String");
  expect_instance<application::charging::services::DeviceReport>("ApiResponse_DeviceReport");
  expect_instance<modules::id_tags::IdTagDto>("ApiResponse_IdTagDto");
  expect_instance<cmd::LocalListVersionResponse>("ApiResponse_LocalListVersionResponse");
  expect_instance<an::AnalyticsSummary>("ApiResponse_AnalyticsSummary");
  expect_instance<modules::api_keys::CreatedApiKeyResponse>("ApiResponse_CreatedApiKeyResponse");
}

TEST(OpenApiRecords, PageWrapperCarriesItsElementInline) {
  using modules::transactions::TransactionDto;
  const Schema page = component_schema<domain::PaginatedResponse<TransactionDto>>();
  EXPECT_EQ(page.description, "Paginated response wrapper");
  // The extra parentheses keep the commas of the braced list from being read as separate macro
  // arguments.
  EXPECT_EQ(page.required, (std::vector<std::string>{"items", "total", "page", "limit", "total_pages"}));
  EXPECT_EQ(page.properties.find("items")->items.front(), record_schema<TransactionDto>());
  // With no element schema given, the wrapper falls back to a reference built from the name in the
  // second argument.
  EXPECT_EQ(write_part(*paginated_response_schema({}, "TransactionDto").properties.find("items")),
            R"({"type":"array","items":{"$ref":"#/components/schemas/TransactionDto"}})");
}

// Keeps the order and any repeats, since the collector test below checks both.
std::vector<std::string> names(const SchemaPairs& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

TEST(OpenApiRecords, CollectorsAppendReferredRecordsInTheirOrder) {
  namespace auth = modules::auth;
  SchemaPairs login;
  // A payload's record comes first, then the records it refers to, then the envelope, and then
  // those referred records once more, because the envelope's inline copy holds the same
  // references. UserInfo therefore appears twice, and the collector does not remove the repeat.
  collect<auth::LoginRequest, ApiResponse<auth::LoginResponse>>(login);
  EXPECT_EQ(names(login), (std::vector<std::string>{"LoginRequest", "LoginResponse", "UserInfo",
                                                    "ApiResponse_LoginResponse", "UserInfo"}));
  SchemaPairs report;
  collect<ApiResponse<application::charging::services::DeviceReport>>(report);
  EXPECT_EQ(names(report),
            (std::vector<std::string>{"DeviceReport", "ReportVariable", "VariableAttributeEntry",
                                      "ApiResponse_DeviceReport", "ReportVariable", "VariableAttributeEntry"}));
  SchemaPairs list;
  // The vector adds no entry of its own: its element is collected as if it stood alone, and only
  // the envelope's name shows the Vec.
  collect<ApiResponse<std::vector<modules::charge_points::ChargePointDto>>>(list);
  EXPECT_EQ(names(list), (std::vector<std::string>{"ChargePointDto", "ConnectorDto", "ApiResponse_Vec_ChargePointDto",
                                                   "ConnectorDto"}));
  SchemaPairs online;
  // Strings are not components, so the envelope is the single pair.
  collect<ApiResponse<std::vector<std::string>>>(online);
  EXPECT_EQ(names(online), std::vector<std::string>{"ApiResponse_Vec_String"});
  SchemaPairs page;
  // IdTagDto refers to no other record, so nothing follows the page wrapper.
  collect<domain::PaginatedResponse<modules::id_tags::IdTagDto>>(page);
  EXPECT_EQ(names(page), (std::vector<std::string>{"IdTagDto", "PaginatedResponse_IdTagDto"}));
}

}  // namespace
}  // namespace radu::http::openapi::testing::records_cases
