// The record machinery: object and array forms, optional and list readers,
// enumerations, writers, and every failure text of the readers.
#include <gtest/gtest.h>

#include <string>

#include "records.hpp"

namespace radu::json::testing {
namespace {

// A text that does not parse fails the running test but does not stop it; the caller then goes on
// with a null Value.
Value j(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : Value();
}

// "OK" or the error text of reading the JSON text as T.
template <class T>
std::string err(std::string_view text) {
  auto r = from_json<T>(j(text));
  return r ? std::string("OK") : r.error().message();
}

// Reads a text that must succeed. On failure the test is marked as failed with the reader's
// message and a default T is returned, so T must be default constructible and later checks still
// run.
template <class T>
T ok(std::string_view text) {
  auto r = from_json<T>(j(text));
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message());
  return r ? std::move(*r) : T{};
}

// All required members plus an unknown one with a nested value; reservationId is left out on
// purpose so that the optional member reads as absent.
constexpr const char* kStart =
    R"({"connectorId": 1, "idTag": "A", "meterStart": 0, "timestamp": "2024-05-01T10:00:00Z", "vendorExtra": {"x": [1, 2]}})";

// Unknown members cause no error, so a sender may add its own without breaking the reader.
TEST(JsonRecord, ObjectFormAndUnknownMembers) {
  auto r = ok<StartTransactionRequest>(kStart);
  EXPECT_EQ(r.connector_id, 1u);
  EXPECT_EQ(r.id_tag, "A");
  EXPECT_EQ(r.meter_start, 0);
  EXPECT_FALSE(r.reservation_id.has_value());
  EXPECT_EQ(r.timestamp, "2024-05-01T10:00:00Z");
  // An unknown member is skipped whatever its value.
  EXPECT_EQ(err<StartTransactionRequest>(
                R"({"connectorId":1,"idTag":"A","meterStart":0,"timestamp":"t","zz":[[[{"a":[null,true,1e9]}]]]})"),
            "OK");
}

// A name with other letter case or a trailing space counts as an unknown member. It is skipped
// without complaint, so the fault shows up only as the required member being missing.
TEST(JsonRecord, MemberNamesAreExact) {
  EXPECT_EQ(err<StartTransactionRequest>(R"({"connectorID": 1, "idTag": "A", "meterStart": 0, "timestamp": "t"})"),
            "missing field `connectorId`");
  EXPECT_EQ(err<ResetResponse>(R"({"Status":"Accepted"})"), "missing field `status`");
  EXPECT_EQ(err<ResetResponse>(R"({"status ":"Accepted"})"), "missing field `status`");
  // The lookup gives the position in declaration order, here 1 for the second member. A name that
  // is not found gives the member count, 5, so a caller has to compare the result with
  // member_count before using it as an index. One letter too few or too many is already no match.
  EXPECT_EQ(field_from_name<StartTransactionRequest>("idTag"), 1u);
  EXPECT_EQ(field_from_name<StartTransactionRequest>("idTa"), 5u);
  EXPECT_EQ(field_from_name<StartTransactionRequest>("idTags"), 5u);
  EXPECT_EQ(member_count<StartTransactionRequest>, 5u);
}

TEST(JsonRecord, FailureTextsOfMembers) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Integers are judged by how the number is written, not just by its value: 1.0 and 1e2 are
  // refused for the u32 although both are whole. -0 is refused for the unsigned connectorId but
  // accepted for the signed meterStart. The limits are tried on both sides, 4294967295 against
  // 4294967296, and 2147483648 is one too many for an i32 while -2147483648 still fits.
  const Case cases[] = {
      {R"({"connectorId":1,"idTag":null,"meterStart":0,"timestamp":"t"})", "invalid type: null, expected a string"},
      {R"({"connectorId":"1","idTag":"A","meterStart":0,"timestamp":"t"})", "invalid type: string \"1\", expected u32"},
      {R"({"connectorId":1.0,"idTag":"A","meterStart":0,"timestamp":"t"})", "invalid number"},
      {R"({"connectorId":-1,"idTag":"A","meterStart":0,"timestamp":"t"})", "invalid number"},
      {R"({"connectorId":-0,"idTag":"A","meterStart":0,"timestamp":"t"})", "invalid number"},
      {R"({"connectorId":1e2,"idTag":"A","meterStart":0,"timestamp":"t"})", "invalid number"},
      {R"({"connectorId":4294967296,"idTag":"A","meterStart":0,"timestamp":"t"})", "invalid number"},
      {R"({"connectorId":4294967295,"idTag":"A","meterStart":-0,"timestamp":"t"})", "OK"},
      {R"({"connectorId":1,"idTag":"A","meterStart":2147483648,"timestamp":"t"})", "invalid number"},
      {R"({"connectorId":1,"idTag":"A","meterStart":-2147483648,"timestamp":"t"})", "OK"},
      {R"({"connectorId":1,"idTag":"A","meterStart":true,"timestamp":"t"})",
       "invalid type: boolean `true`, expected i32"},
      {R"({"connectorId":1,"idTag":"A","meterStart":[],"timestamp":"t"})", "invalid type: sequence, expected i32"},
      {R"({"connectorId":1,"idTag":{},"meterStart":0,"timestamp":"t"})", "invalid type: map, expected a string"},
      {R"({"connectorId":1,"idTag":5,"meterStart":0,"timestamp":"t"})", "invalid type: number, expected a string"},
      // Missing members in declaration order; present members are read first.
      {R"({"connectorId":1,"meterStart":0})", "missing field `idTag`"},
      {R"({"connectorId":"x","meterStart":0})", "invalid type: string \"x\", expected u32"},
      // Two faulty members: the first in name order is reported.
      {R"({"timestamp":5,"connectorId":"x","idTag":"A","meterStart":0})", "invalid type: string \"x\", expected u32"},
      {R"({"connectorId":1,"timestamp":5,"idTag":"A","meterStart":0})", "invalid type: number, expected a string"},
      // A repeated member keeps its last value.
      {R"({"connectorId":1,"idTag":"A","meterStart":5,"meterStart":7,"timestamp":"t"})", "OK"},
      // Optional member given null and left out.
      {R"({"connectorId":1,"idTag":"A","meterStart":0,"reservationId":null,"timestamp":"t"})", "OK"},
      {R"({"connectorId":1,"idTag":"A","meterStart":0,"reservationId":"5","timestamp":"t"})",
       "invalid type: string \"5\", expected i32"},
      // Not an object or array.
      {"null", "invalid type: null, expected struct StartTransactionRequest"},
      {R"("abc")", "invalid type: string \"abc\", expected struct StartTransactionRequest"},
      {"12", "invalid type: number, expected struct StartTransactionRequest"},
      {"false", "invalid type: boolean `false`, expected struct StartTransactionRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(err<StartTransactionRequest>(c.json), c.error) << c.json;
  // The table above only shows that a repeated member is no error; this check shows which value
  // wins, the later 7 and not 5.
  EXPECT_EQ(
      ok<StartTransactionRequest>(R"({"connectorId":1,"idTag":"A","meterStart":5,"meterStart":7,"timestamp":"t"})")
          .meter_start,
      7);
}

// What kind of fault a failure is, apart from its text: a member missing, a value of the
// wrong JSON type, a value its type does not allow.
TEST(JsonError, KindsTellMissingWrongTypeAndNotAllowedApart) {
  struct Case {
    const char* json;
    ErrorKind kind;
  };
  // A missing object member and an array that ends too early share the kind occurrence. Null for a
  // required string is a wrong type, not a missing member. A number of the right JSON type that is
  // out of range or has a fraction is not_allowed.
  const Case cases[] = {
      {R"({"connectorId":1,"meterStart":0,"timestamp":"t"})", ErrorKind::occurrence},
      {R"([1,"A"])", ErrorKind::occurrence},
      {R"({"connectorId":1,"idTag":null,"meterStart":0,"timestamp":"t"})", ErrorKind::wrong_type},
      {R"({"connectorId":"1","idTag":"A","meterStart":0,"timestamp":"t"})", ErrorKind::wrong_type},
      {R"("abc")", ErrorKind::wrong_type},
      {R"({"connectorId":4294967296,"idTag":"A","meterStart":0,"timestamp":"t"})", ErrorKind::not_allowed},
      {R"({"connectorId":1.5,"idTag":"A","meterStart":0,"timestamp":"t"})", ErrorKind::not_allowed},
  };
  for (const auto& c : cases) {
    auto r = from_json<StartTransactionRequest>(j(c.json));
    // Stops the test here, since the error of a successful result must not be asked for in the
    // next line.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().kind(), c.kind) << c.json << ": " << r.error().message();
  }
  // An unknown enumeration name is a string, which is the right JSON type, so it counts as
  // not_allowed. Text that cannot be parsed at all has its own kind, not_json.
  EXPECT_EQ(from_json<ChargePointStatus>(j(R"("Plugged")")).error().kind(), ErrorKind::not_allowed);
  EXPECT_EQ(from_json_text<ResetResponse>("{").error().kind(), ErrorKind::not_json);
}

TEST(JsonRecord, CostTypeAndSignedEightBit) {
  auto c = ok<CostType>(R"({"costKind": "CarbonDioxideEmission", "amount": 100})");
  EXPECT_EQ(c.cost_kind, CostKindEnumType::CarbonDioxideEmission);
  EXPECT_EQ(c.amount, 100);
  EXPECT_FALSE(c.amount_multiplier);
  // The multiplier is a signed eight-bit integer, so 300 is refused instead of being wrapped to
  // 44; -128, the lowest value, still passes below.
  EXPECT_EQ(err<CostType>(R"({"costKind":"CarbonDioxideEmission","amount":100,"amountMultiplier":300})"),
            "invalid number");
  EXPECT_EQ(
      ok<CostType>(R"({"costKind":"CarbonDioxideEmission","amount":1,"amountMultiplier":-128})").amount_multiplier,
      std::int8_t{-128});
}

TEST(JsonRecord, IntegerWidths) {
  const char* base = R"("flag":false,"raw":null)";
  // Puts the integer members under test in front of a valid flag and raw, so a reported error can
  // only come from those integers. The ids member is optional and left out; raw accepts null
  // because it takes a JSON value as it is.
  auto w = [&](std::string members) { return err<Widths>("{" + members + "," + base + "}"); };
  // Each integer type at its outermost value: the lowest for signed types, the highest for
  // unsigned ones.
  EXPECT_EQ(
      w(R"("i8":-128,"u8":255,"u16":65535,"i32":-2147483648,"u32":4294967295,"i64":-9223372036854775808,"u64":18446744073709551615)"),
      "OK");
  // From here on one member at a time goes one step past its range, such as 128 for i8 or 65536
  // for u16, while the others stay 0, so the failure can be tied to that width.
  EXPECT_EQ(w(R"("i8":128,"u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":0)"), "invalid number");
  EXPECT_EQ(w(R"("i8":0,"u8":256,"u16":0,"i32":0,"u32":0,"i64":0,"u64":0)"), "invalid number");
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":65536,"i32":0,"u32":0,"i64":0,"u64":0)"), "invalid number");
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":9223372036854775808,"u64":0)"), "invalid number");
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":18446744073709551616)"), "invalid number");
  // Negative zero is refused for an unsigned type even at 64 bits, as with the u32 above.
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":-0)"), "invalid number");
  EXPECT_EQ(w(R"("i8":"0","u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":0)"), "invalid type: string \"0\", expected i8");
  EXPECT_EQ(w(R"("i8":0,"u8":null,"u16":0,"i32":0,"u32":0,"i64":0,"u64":0)"), "invalid type: null, expected u8");
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":{},"i32":0,"u32":0,"i64":0,"u64":0)"), "invalid type: map, expected u16");
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":[],"u64":0)"), "invalid type: sequence, expected i64");
  EXPECT_EQ(w(R"("i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":true)"),
            "invalid type: boolean `true`, expected u64");
  EXPECT_EQ(err<Widths>(R"({"i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":0,"flag":"true","raw":1})"),
            "invalid type: string \"true\", expected a boolean");
  // Null would be a valid value for raw, but leaving the member out is not the same thing: it is
  // no optional member, so its absence is an error.
  EXPECT_EQ(err<Widths>(R"({"i8":0,"u8":0,"u16":0,"i32":0,"u32":0,"i64":0,"u64":0,"flag":true})"),
            "missing field `raw`");
  auto full = ok<Widths>(
      R"({"i8":-1,"u8":2,"u16":3,"i32":-4,"u32":5,"i64":-6,"u64":7,"flag":true,"raw":{"b":[1.50,"x"],"a":null},"ids":[1,-2,3]})");
  // A raw value is kept as JSON: the number text 1.50 does not lose its zero, while object members
  // come back ordered by name, so a moves ahead of b.
  EXPECT_EQ(to_string(full.raw), R"({"a":null,"b":[1.50,"x"]})");
  ASSERT_TRUE(full.ids);
  EXPECT_EQ(*full.ids, (std::vector<std::int32_t>{1, -2, 3}));
  // Name order compares characters, not numbers: i32 and i64 come before i8 because 3 and 6 sort
  // before 8, and for the same reason u8 is last.
  EXPECT_EQ(
      to_text(full),
      R"({"flag":true,"i32":-4,"i64":-6,"i8":-1,"ids":[1,-2,3],"raw":{"a":null,"b":[1.50,"x"]},"u16":3,"u32":5,"u64":7,"u8":2})");
}

TEST(JsonRecord, ArrayForm) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Elements are read before surplus ones are noticed. In ["Done", 1] the unknown name is
  // therefore reported, and not the length of 2.
  const Case reset[] = {
      {"[]", "invalid length 0, expected struct ResetResponse with 1 element"},
      {R"(["Accepted"])", "OK"},
      {R"(["Accepted", 1])", "invalid length 2, expected fewer elements in array"},
      {R"(["Done", 1])", "unknown variant `Done`, expected `Accepted` or `Rejected`"},
      {R"([null])", "invalid type: null, expected string or map"},
  };
  for (const auto& c : reset) EXPECT_EQ(err<ResetResponse>(c.json), c.error) << c.json;
  EXPECT_EQ(err<StatusInfoType>(R"(["a","b",1,2,3])"), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(err<StatusInfoType>(R"([null, "x"])"), "invalid type: null, expected a string");
  EXPECT_EQ(err<StatusInfoType>("[]"), "invalid length 0, expected struct StatusInfoType with 2 elements");

  // Nested records in array form, and their errors unchanged.
  auto c = ok<ClearChargingProfileResponse>(R"(["Accepted", ["R", null]])");
  ASSERT_TRUE(c.status_info);
  EXPECT_EQ(c.status_info->reason_code, "R");
  EXPECT_FALSE(c.status_info->additional_info);
  // The message names the inner record and its length 1, with nothing added about the outer record
  // or the position at which it failed.
  EXPECT_EQ(err<ClearChargingProfileResponse>(R"(["Accepted", ["R"]])"),
            "invalid length 1, expected struct StatusInfoType with 2 elements");
  EXPECT_EQ(err<ClearChargingProfileResponse>(R"(["Accepted"])"),
            "invalid length 1, expected struct ClearChargingProfileResponse with 2 elements");
  EXPECT_EQ(err<ClearChargingProfileResponse>(R"(["Accepted", null])"), "OK");
  EXPECT_EQ(err<ClearChargingProfileResponse>(R"(["Accepted", 5])"),
            "invalid type: number, expected struct StatusInfoType");

  // All members at N elements, optional ones null.
  auto sv = ok<SampledValue>(R"(["1", null, null, null, null, null, null])");
  EXPECT_EQ(sv.value, "1");
  EXPECT_FALSE(sv.context);
  EXPECT_FALSE(sv.unit);

  // Lists: empty, required given null, forms mixed.
  auto mv = ok<MeterValuesRequest>(R"([1, null, []])");
  EXPECT_EQ(mv.connector_id, 1u);
  EXPECT_FALSE(mv.transaction_id);
  EXPECT_TRUE(mv.meter_value.empty());
  // An empty list must be written as []. Leaving it off makes the array too short, and null, tried
  // below, is not taken as an empty list.
  EXPECT_EQ(err<MeterValuesRequest>(R"([1, null])"),
            "invalid length 2, expected struct MeterValuesRequest with 3 elements");
  EXPECT_EQ(err<MeterValuesRequest>(R"([-1, null, []])"), "invalid number");
  EXPECT_EQ(err<MeterValuesRequest>(R"([1, null, null])"), "invalid type: null, expected a sequence");
  // The form is chosen anew for each element, so objects and arrays may stand side by side in one
  // list.
  auto mixed =
      ok<MeterValue>(R"({"timestamp":"t","sampledValue":[{"value": "1"}, ["2", null, null, null, null, null, null]]})");
  ASSERT_EQ(mixed.sampled_value.size(), 2u);
  EXPECT_EQ(mixed.sampled_value[0].value, "1");
  EXPECT_EQ(mixed.sampled_value[1].value, "2");

  // Members absent when missing.
  auto cs = ok<ChargingSchedule>(R"([null, null, "W", []])");
  EXPECT_FALSE(cs.min_charging_rate);
  EXPECT_TRUE(cs.charging_schedule_period.empty());
  EXPECT_EQ(err<ChargingSchedule>(R"([null, null, "W"])"),
            "invalid length 3, expected struct ChargingSchedule with 5 elements");
  EXPECT_EQ(err<ChargingSchedule>(R"([null, null, "W", [], "1.5", 6])"),
            "invalid length 6, expected fewer elements in array");
  // The reported length is the position of the first member that may not be missing, not the
  // number of elements given. With [1] the member at position 1 may be absent and the one at
  // position 2 may not, so the text says 2; with [] it is already position 0.
  EXPECT_EQ(err<ChargingScheduleType>("[1]"), "invalid length 2, expected struct ChargingScheduleType with 7 elements");
  EXPECT_EQ(err<ChargingScheduleType>("[]"), "invalid length 0, expected struct ChargingScheduleType with 7 elements");
  // Two elements are given but 4 is reported: positions 2 and 3 may be absent, position 4 may not.
  EXPECT_EQ(err<VariableCharacteristicsType>(R"([null, "decimal"])"),
            "invalid length 4, expected struct VariableCharacteristicsType with 6 elements");
  EXPECT_EQ(err<VariableCharacteristicsType>(R"([null, "decimal", null, null, null, true])"), "OK");

  // A record without members.
  EXPECT_EQ(err<ClearCacheRequest>("[]"), "OK");
  EXPECT_EQ(err<ClearCacheRequest>("{}"), "OK");
  EXPECT_EQ(err<ClearCacheRequest>(R"({"x":1})"), "OK");
  EXPECT_EQ(err<ClearCacheRequest>("[1]"), "invalid length 1, expected fewer elements in array");
  EXPECT_EQ(err<ClearCacheRequest>("null"), "invalid type: null, expected struct ClearCacheRequest");
}

TEST(JsonRecord, FormReaders) {
  // These readers take the object or array itself and not a Value. The Value made by j lives until
  // the end of the full expression, so moving its content into the call is valid.
  auto o = from_json_object<EVSEType>(std::move(j(R"({"id":1,"connectorId":2})").as_object()));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->connector_id, 2);
  auto a = from_json_array<EVSEType>(std::move(j("[3]").as_array()));
  EXPECT_EQ(a.error().message(), "invalid length 1, expected struct EVSEType with 2 elements");
  // Members come in byte order: connectorId is read (and fails) before id.
  EXPECT_EQ(err<EVSEType>(R"({"id":"a","connectorId":"b"})"), "invalid type: string \"b\", expected i32");
  EXPECT_EQ(expecting<EVSEType>(), "struct EVSEType");
}

TEST(JsonRecord, OptionAndListReaders) {
  // There are two layers: the outer star opens the result, which must be a success, and the inner
  // optional is empty because the JSON was null.
  EXPECT_FALSE(*option_from_json<EVSEType>(Value()));
  EXPECT_EQ((*option_from_json<EVSEType>(j(R"({"id":4})")))->id, 4);
  EXPECT_EQ(option_from_json<EVSEType>(j("7")).error().message(), "invalid type: number, expected struct EVSEType");
  // Null means no list at all, whereas [] in the next check means a list that is present with size
  // 0. Callers can tell the two apart.
  EXPECT_FALSE(*option_list_from_json<EVSEType>(Value()));
  EXPECT_EQ((*option_list_from_json<EVSEType>(j("[]")))->size(), 0u);
  EXPECT_EQ(option_list_from_json<EVSEType>(j("{}")).error().message(), "invalid type: map, expected a sequence");
  EXPECT_EQ(from_json<std::vector<EVSEType>>(j("{}")).error().message(), "invalid type: map, expected a sequence");
  // The third element lacks a required member: its error, no list.
  EXPECT_EQ(from_json<std::vector<EVSEType>>(j(R"([{"id":1},[2,null],{"connectorId":3}])")).error().message(),
            "missing field `id`");
  auto l = list_from_json<EVSEType>(std::move(j(R"([{"id":1},[2,5]])").as_array()));
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)[1].connector_id, 5);
  // An optional adds nothing to the error text: a value that is not null is read, and refused,
  // just as the inner type would do it.
  EXPECT_EQ(from_json<std::optional<std::string>>(j("1")).error().message(), "invalid type: number, expected a string");
  EXPECT_EQ(from_json<std::optional<bool>>(j("\"x\"")).error().message(),
            "invalid type: string \"x\", expected a boolean");
}

TEST(JsonEnum, Reading) {
  using E = RemoteStartStopStatus;
  struct Case {
    const char* json;
    const char* error;
  };
  // A value may be a string or an object with exactly one key whose value is null. The name is
  // checked before that value, so {"Nope": 1} reports the unknown name and not the number. The key
  // count comes first of all: an empty object and one with two valid names fail with the same
  // text.
  const Case cases[] = {
      {R"("Accepted")", "OK"},
      {R"({"Accepted": null})", "OK"},
      {R"("accepted")", "unknown variant `accepted`, expected `Accepted` or `Rejected`"},
      {R"({"Accepted": 1})", "invalid type: number, expected unit"},
      {R"({"Accepted": false})", "invalid type: boolean `false`, expected unit"},
      {R"({"Accepted": "abc"})", "invalid type: string \"abc\", expected unit"},
      {R"({"Nope": 1})", "unknown variant `Nope`, expected `Accepted` or `Rejected`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Accepted": null, "Rejected": null})", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: number, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(err<E>(c.json), c.error) << c.json;
  EXPECT_EQ(ok<E>(R"({"Rejected": null})"), E::Rejected);
  // The wording depends on how many names there are: one stands alone, as for Single below, two
  // are joined with "or", and three or more follow "one of".
  EXPECT_EQ(err<UpdateStatus>(R"("Done")"),
            "unknown variant `Done`, expected one of `Accepted`, `Failed`, `NotSupported`, `VersionMismatch`");
  // The empty string is treated like other unknown names and shows up as nothing between the
  // backquotes.
  EXPECT_EQ(err<MutabilityEnumType>(R"("")"),
            "unknown variant ``, expected one of `ReadOnly`, `WriteOnly`, `ReadWrite`");
  EXPECT_EQ(err<Single>(R"("x")"), "unknown variant `x`, expected `Only`");
  // The text is inserted unchanged in the unknown-variant error.
  EXPECT_EQ(err<Single>(R"("a`\n\"")"), "unknown variant `a`\n\"`, expected `Only`");
  // SuspendedEV is the beginning of SuspendedEVSE, so the lookup must compare whole names.
  // SuspendedEVS lies between the two and has to match neither. The numbers also pin the order,
  // with SuspendedEVSE at 3 before SuspendedEV at 4.
  EXPECT_EQ(*from_name<ChargePointStatus>("SuspendedEV"), ChargePointStatus::SuspendedEV);
  EXPECT_EQ(static_cast<int>(*from_name<ChargePointStatus>("SuspendedEV")), 4);
  EXPECT_EQ(static_cast<int>(*from_name<ChargePointStatus>("SuspendedEVSE")), 3);
  EXPECT_EQ(from_name<ChargePointStatus>("SuspendedEVS").error().message(),
            "unknown variant `SuspendedEVS`, expected one of `Available`, `Preparing`, `Charging`, "
            "`SuspendedEVSE`, `SuspendedEV`, `Finishing`, `Reserved`, `Unavailable`, `Faulted`");
  // The single-key form has a reader of its own, which takes the object directly.
  auto map = enum_from_json_map<E>(std::move(j(R"({"Rejected":null})").as_object()));
  EXPECT_EQ(*map, E::Rejected);
  // Inside records, as members.
  EXPECT_EQ(err<ResetResponse>(R"({"status":{"Accepted":0}})"), "invalid type: number, expected unit");
}

// Two spellings lead to one enumerator, but writing uses just one of them, so a text read as
// "Celcius" goes out as "Celsius".
TEST(JsonEnum, SecondNames) {
  EXPECT_EQ(*from_name<UnitOfMeasure>("Celsius"), UnitOfMeasure::Celsius);
  EXPECT_EQ(*from_name<UnitOfMeasure>("Celcius"), UnitOfMeasure::Celsius);
  EXPECT_EQ(static_cast<int>(*from_name<UnitOfMeasure>("Celcius")), 12);
  EXPECT_EQ(*from_name<UnitOfMeasure>("Percent"), UnitOfMeasure::Percent);
  EXPECT_EQ(name_of(UnitOfMeasure::Celsius), "Celsius");
  // Checks a value listed after the doubled name, where a lookup that used the value as a plain
  // index into the names could slip by one.
  EXPECT_EQ(name_of(UnitOfMeasure::Fahrenheit), "Fahrenheit");
  // Both spellings are counted in the 17 names, and both appear in the error text below, so there
  // is one name more than there are values.
  EXPECT_EQ(value_names<UnitOfMeasure>().size(), 17u);
  EXPECT_EQ(from_name<UnitOfMeasure>("celsius").error().message(),
            "unknown variant `celsius`, expected one of `Wh`, `kWh`, `varh`, `kvarh`, `W`, `kW`, `VA`, "
            "`kVA`, `var`, `kvar`, `A`, `V`, `Celcius`, `Celsius`, `Fahrenheit`, `K`, `Percent`");
  // The JSON name holds a dot, which a C++ enumerator cannot, so the written text comes from the
  // name table and not from the identifier.
  EXPECT_EQ(to_string(to_json(ReadingContext::SamplePeriodic)), R"("Sample.Periodic")");
}

TEST(JsonWrite, RecordsInNameOrder) {
  RequestStartTransactionRequest r;
  r.evse_id = 1;
  r.group_id_token = IdTokenType{"G", "Central"};
  r.id_token = IdTokenType{"T", "ISO14443"};
  r.remote_start_id = 7;
  // Creates the optional profile with its defaults. Its rate unit W and id 0 appear in the
  // expected text without being set here, since a default value is still written.
  r.charging_profile = ChargingScheduleType{};
  // The limit is a string in this record, which is why it is written with quotes as "16.0".
  r.charging_profile->charging_schedule_period.push_back({0, "16.0", std::nullopt});
  const char* expected =
      R"({"chargingProfile":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"limit":"16.0","startPeriod":0}],"id":0},)"
      R"("evseId":1,"groupIdToken":{"idToken":"G","type":"Central"},"idToken":{"idToken":"T","type":"ISO14443"},"remoteStartId":7})";
  EXPECT_EQ(to_string(to_json(r)), expected);
  EXPECT_EQ(to_text(r), expected);
  // Absent optional members are left out, never null.
  RequestStartTransactionRequest bare;
  bare.id_token = IdTokenType{"T", "X"};
  // remoteStartId is not optional, so it is written as 0, while the optional members that were
  // never set leave no trace.
  EXPECT_EQ(to_text(bare), R"({"idToken":{"idToken":"T","type":"X"},"remoteStartId":0})");
  EXPECT_EQ(to_string(to_json(bare)), to_text(bare));
  // A record without members; a present empty list.
  EXPECT_EQ(to_text(ClearCacheRequest{}), "{}");
  EXPECT_EQ(to_string(to_json(ClearCacheRequest{})), "{}");
  MeterValue mv{"t", {}};
  // An empty list that is no optional member is written as [] and not dropped.
  EXPECT_EQ(to_text(mv), R"({"sampledValue":[],"timestamp":"t"})");
  // Integers: no plus sign, no leading zeros.
  EXPECT_EQ(to_text(EVSEType{-7, 300}), R"({"connectorId":300,"id":-7})");
  // Text escaping.
  EXPECT_EQ(to_text(StatusInfoType{"q\"\n/é\x01", std::nullopt}), "{\"reasonCode\":\"q\\\"\\n/é\\u0001\"}");
}

TEST(JsonWrite, MemberWriterAndDeclarationOrder) {
  Object o;
  write_json_member(o, "status", RemoteStartStopStatus::Accepted);
  write_json_member(o, "evse", EVSEType{1, std::nullopt});
  // Written on its own, an empty optional becomes null. That differs from record members, where
  // the name is left out altogether, as with connectorId in the evse above.
  write_json_member(o, "absent", std::optional<std::int32_t>{});
  // Writing a name a second time replaces its value, so status ends as Rejected and appears once.
  write_json_member(o, "status", RemoteStartStopStatus::Rejected);
  EXPECT_EQ(to_string(Value(o)), R"({"absent":null,"evse":{"id":1},"status":"Rejected"})");

  RequestStartTransactionRequest r;
  r.evse_id = 1;
  r.id_token = IdTokenType{"T", "X"};
  // For these three members both orders give the same sequence; the AppConfig text further down is
  // where declaration order and name order differ.
  EXPECT_EQ(to_text(r, Order::Declaration), R"({"evseId":1,"idToken":{"idToken":"T","type":"X"},"remoteStartId":0})");
  EXPECT_EQ(to_string(to_json(r, Order::Declaration)), to_text(r, Order::Declaration));
}

TEST(JsonSettings, DefaultsAndForms) {
  const AppConfig defaults;
  // Every member has a default, so an empty object and an empty array both read as a complete
  // configuration. No length error arises here, unlike with the records that have required
  // members.
  EXPECT_EQ(ok<AppConfig>("{}"), defaults);
  EXPECT_EQ(ok<AppConfig>("[]"), defaults);
  // Setting one member deep inside leaves its neighbours at their defaults, and the other sections
  // too.
  auto one = ok<AppConfig>(R"({"server":{"api_port":8081}})");
  EXPECT_EQ(one.server.api_port, 8081);
  EXPECT_EQ(one.server.ws_port, 9000);
  EXPECT_EQ(one.database, defaults.database);
  // Wrong letter case in a section name or a member name is not reported. Both are unknown
  // members, so the values are ignored and the defaults stay.
  EXPECT_EQ(ok<AppConfig>(R"({"Server":{"api_port":1},"server":{"apiPort":2}})"), defaults);
  // The nested record takes its own defaults, not those of the parent's slot.
  EXPECT_EQ(ok<AppConfig>(R"({"database":{"sqlite":{}}})").database.sqlite.path, "./ocpp.db");
  // Here sqlite is absent, so the default comes from the parent's slot, ./from-parent.db. With an
  // empty sqlite object, as above, the record is read for itself and starts from ./ocpp.db.
  EXPECT_EQ(ok<AppConfig>(R"({"database":{}})").database.sqlite.path, "./from-parent.db");

  struct Case {
    const char* json;
    const char* error;
  };
  // A default stands in only for a member that is absent: null is an error, for a section as well
  // as for a port. With faults in server and admin the one in admin is reported, because members
  // are taken in name order, and api_port comes before ws_port for the same reason. Ports must be
  // plain integers up to 65535, so 8080.0 and 8e3 fail, while a heartbeat_interval of -5 passes as
  // a signed value.
  const Case cases[] = {
      {R"({"server":null})", "invalid type: null, expected struct ServerConfig"},
      {R"({"server":{"api_port":"8080"}})", "invalid type: string \"8080\", expected u16"},
      {R"({"server":{"api_port":null}})", "invalid type: null, expected u16"},
      {R"({"server":[null]})", "invalid type: null, expected a string"},
      {R"({"server":{"api_port":65536}})", "invalid number"},
      {R"({"server":{"api_port":-1}})", "invalid number"},
      {R"({"server":{"api_port":8080.0}})", "invalid number"},
      {R"({"server":{"api_port":8e3}})", "invalid number"},
      {R"({"server":{"api_port":0,"ws_port":65535}})", "OK"},
      {R"({"server":{"heartbeat_interval":-5}})", "OK"},
      {R"({"server":{"heartbeat_interval":2147483648}})", "invalid number"},
      {R"({"server":{"shutdown_timeout":18446744073709551615}})", "OK"},
      {R"({"database":{"driver":"Postgres"}})", "unknown variant `Postgres`, expected `sqlite` or `postgres`"},
      {R"({"database":{"driver":{}}})", "invalid value: map, expected map with a single key"},
      {R"({"database":{"driver":{"sqlite":null,"postgres":null}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"database":{"driver":{"sqlite":0}}})", "invalid type: number, expected unit"},
      {R"({"database":{"driver":{"sqlite":{}}}})", "invalid type: map, expected unit"},
      {R"({"database":{"driver":1}})", "invalid type: number, expected string or map"},
      {R"({"rate_limit":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"cors":{"allowed_origins":"*"}})", "invalid type: string \"*\", expected a sequence"},
      {R"({"cors":{"allowed_origins":["a",null]}})", "invalid type: null, expected a string"},
      {R"({"server":{"api_port":"x"},"admin":{"username":1}})", "invalid type: number, expected a string"},
      {R"({"server":{"api_port":"x","ws_port":"y"}})", "invalid type: string \"x\", expected u16"},
      {R"({"ws_auth":{"reject_unknown_charge_points":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {"null", "invalid type: null, expected struct AppConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(err<AppConfig>(c.json), c.error) << c.json;

  EXPECT_EQ(ok<AppConfig>(R"({"database":{"driver":"postgres"}})").database.driver, DbType::Postgres);
  EXPECT_EQ(ok<AppConfig>(R"({"database":{"driver":{"postgres":null}}})").database.driver, DbType::Postgres);
  // An array shorter than the record fills members from the front, so 50 goes to the first limit
  // and the other two keep their defaults of 10 and 600.
  auto rl = ok<AppConfig>(R"({"rate_limit":[50]})").rate_limit;
  EXPECT_EQ(rl.api_requests_per_minute, 50u);
  EXPECT_EQ(rl.login_attempts_per_minute, 10u);
  EXPECT_EQ(rl.ws_connections_per_minute, 600u);
  // The outer record is in array form and the nested one in object form; each level is read by its
  // own shape.
  auto db = ok<AppConfig>(R"({"database":["postgres",{"path":"/x.db"}]})").database;
  EXPECT_EQ(db.driver, DbType::Postgres);
  EXPECT_EQ(db.sqlite.path, "/x.db");
  EXPECT_TRUE(ok<AppConfig>(R"({"cors":{"allowed_origins":[]}})").cors.allowed_origins.empty());
}

TEST(JsonSettings, WrittenInDeclarationOrder) {
  AppConfig c;
  c.cors.allowed_origins.clear();
  // A quote and a newline need escaping and must survive the way out and back; é and the slash
  // must come out unchanged.
  c.admin.password = "q\"\né/";
  std::string text = to_text(c, Order::Declaration);
  // Sections stand as declared, server before database and admin; in name order admin would come
  // first. The order also holds inside the nested records, where api_host precedes api_port and
  // ws_host.
  EXPECT_EQ(
      text,
      R"({"server":{"api_host":"0.0.0.0","api_port":8080,"ws_host":"0.0.0.0","ws_port":9000,"heartbeat_interval":300,"shutdown_timeout":30},)"
      R"("database":{"driver":"sqlite","sqlite":{"path":"./from-parent.db"}},)"
      R"("admin":{"username":"admin","password":"q\"\né/"},"cors":{"allowed_origins":[]},)"
      R"("rate_limit":{"api_requests_per_minute":100,"login_attempts_per_minute":10,"ws_connections_per_minute":600},)"
      R"("ws_auth":{"mode":"none","reject_unknown_charge_points":false}})");
  EXPECT_EQ(to_string(to_json(c, Order::Declaration)), text);
  // Written and read back: an equal record.
  EXPECT_EQ(ok<AppConfig>(text), c);
}

TEST(JsonRecord, FromText) {
  EXPECT_EQ(from_json_text<EVSEType>(R"({"id":1})")->id, 1);
  // A syntax error is returned through the same result as a reading error. The column is 7 because
  // the text ends after its seventh character, before the closing brace.
  EXPECT_EQ(from_json_text<EVSEType>(R"({"id":1)").error().message(), "EOF while parsing an object at line 1 column 7");
}

TEST(JsonError, FoundTextEscaping) {
  // The length is given because the text contains a NUL: without it the string would end after f.
  // The 13 counts each escape in the literal as one character, the NUL included.
  EXPECT_EQ(describe(Value(std::string("a\"b\\c\td\re\nf\0g", 13))), R"(string "a\"b\\c\td\re\nf\0g")");
  EXPECT_EQ(describe(Value("\x01\x1b\x7f")), R"(string "\u{1}\u{1b}\u{7f}")");
  EXPECT_EQ(describe(Value("é😀€")), "string \"é😀€\"");
  // The two bytes are the UTF-8 form of U+0085, a control character, so one code point is shown
  // and not two bytes.
  EXPECT_EQ(describe(Value("\xc2\x85")), R"(string "\u{85}")");
  EXPECT_EQ(describe(Value("\xff"
                           "a")),
            R"(string "\x{ff}a")");
  // A boolean is described with its value, but a number only by its type, which is why the errors
  // above never quote the number that was found.
  EXPECT_EQ(describe(Value(true)), "boolean `true`");
  EXPECT_EQ(describe(Value(Number::from_text("1.5").value())), "number");
}

}  // namespace
}  // namespace radu::json::testing
