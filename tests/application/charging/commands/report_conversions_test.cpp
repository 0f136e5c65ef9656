// The element conversions of the local list, monitoring and device report flows, as
// tables of cases, and the run's request id counter.
#include <gtest/gtest.h>

#include <limits>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/local_list.hpp"
#include "application/charging/commands/v201/monitoring_data.hpp"
#include "application/charging/commands/v201/variable_monitoring.hpp"
#include "application/charging/handlers/ocpp_v201/report_variable.hpp"
#include "shared/json/parse.hpp"

namespace radu::application::charging::commands {
namespace {

using ocpp_v16::AuthorizationStatus;
using ocpp_v201::AuthorizationStatusEnumType;

// Words match without regard to case, and ConcurrentTx may carry an underscore. A hyphen in its
// place, a leading blank or an empty word gives no status. Both versions share five statuses.
// NoCredit, the three NotAllowed/NotAt words and Unknown exist for 2.0.1 alone, so the same word
// can be valid for one station and refused for another.
TEST(LocalListStatus, EachWordNamesTheSameStatusOfItsVersion) {
  struct Case {
    std::string_view word;
    // Empty in either column means that the version has no such status, which the conversion
    // reports as nullopt rather than by picking a near match.
    std::optional<AuthorizationStatus> v16;
    std::optional<AuthorizationStatusEnumType> v201;
  };
  using S = AuthorizationStatusEnumType;
  // The literal with the Kelvin sign is split in two because a hex escape takes in every hex digit
  // that follows it: written in one piece, the e and d of "ed" would become part of the last
  // escape.
  const Case cases[] = {
      {"Accepted", AuthorizationStatus::Accepted, S::Accepted},
      {"BLOCKED", AuthorizationStatus::Blocked, S::Blocked},
      {"Bloc\xE2\x84\xAA"
       "ed",
       AuthorizationStatus::Blocked, S::Blocked},  // the Kelvin sign lower-cases to k
      {"expired", AuthorizationStatus::Expired, S::Expired},
      {"Invalid", AuthorizationStatus::Invalid, S::Invalid},
      {"ConcurrentTx", AuthorizationStatus::ConcurrentTx, S::ConcurrentTx},
      {"Concurrent_Tx", AuthorizationStatus::ConcurrentTx, S::ConcurrentTx},
      {"NoCredit", std::nullopt, S::NoCredit},
      {"NotAllowedTypeEVSE", std::nullopt, S::NotAllowedTypeEVSE},
      {"notatthislocation", std::nullopt, S::NotAtThisLocation},
      {"NotAtThisTime", std::nullopt, S::NotAtThisTime},
      {"Unknown", std::nullopt, S::Unknown},
      {"NoAllowedCredit", std::nullopt, std::nullopt},
      {"Concurrent-Tx", std::nullopt, std::nullopt},
      {" blocked", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v16_local_list_status(c.word), c.v16) << c.word;
    EXPECT_EQ(v201_local_list_status(c.word), c.v201) << c.word;
  }
}

// The expiry is read even when there is no status to send it with, so a bad date refuses the entry
// in both versions. The parent tag reaches the 1.6 form alone; the 2.0.1 form drops it.
TEST(LocalListEntry, BecomesEachVersionsAuthorisationData) {
  struct Case {
    LocalListEntry entry;
    std::string v16;  // the JSON text, or the refusal
    std::string v201;
  };
  // Entries list id tag, status, expiry and parent in that order. Expiries are turned into UTC, so
  // 12:00 at +02:00 is sent as 10:00Z. The 1.6 text leaves out a zero fraction, while 2.0.1 writes
  // three digits either way. A blank for the T and a small z are accepted, but a missing offset is
  // not.
  const Case cases[] = {
      {{"A", std::nullopt, std::nullopt, std::nullopt},
       R"({"idTag":"A"})",
       R"({"idToken":{"idToken":"A","type":"Central"}})"},
      // Without a status, expiry and parent are not sent (the expiry must still read).
      {{"A", std::nullopt, "2025-06-01T12:00:00Z", "P"},
       R"({"idTag":"A"})",
       R"({"idToken":{"idToken":"A","type":"Central"}})"},
      {{"A", "Expired", "2025-06-01T12:00:00+02:00", "P"},
       R"({"idTag":"A","idTagInfo":{"expiryDate":"2025-06-01T10:00:00Z","parentIdTag":"P","status":"Expired"}})",
       R"({"idTokenInfo":{"status":"Expired","cacheExpiryDateTime":"2025-06-01T10:00:00.000Z"},"idToken":{"idToken":"A","type":"Central"}})"},
      {{"A", "accepted", "2025-06-01 12:00:00.5z", std::nullopt},
       R"({"idTag":"A","idTagInfo":{"expiryDate":"2025-06-01T12:00:00.500Z","status":"Accepted"}})",
       R"({"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":"2025-06-01T12:00:00.500Z"},"idToken":{"idToken":"A","type":"Central"}})"},
      // Identifiers pass unchanged, beyond the OCPP lengths too.
      {{"0123456789012345678901234567890123456789", "ConcurrentTx", std::nullopt, std::nullopt},
       R"({"idTag":"0123456789012345678901234567890123456789","idTagInfo":{"status":"ConcurrentTx"}})",
       R"({"idTokenInfo":{"status":"ConcurrentTx"},"idToken":{"idToken":"0123456789012345678901234567890123456789","type":"Central"}})"},
      {{"A", "Unknown", std::nullopt, std::nullopt},
       "Unknown local list status 'Unknown': expected one of accepted, blocked, expired, invalid, concurrenttx",
       R"({"idTokenInfo":{"status":"Unknown"},"idToken":{"idToken":"A","type":"Central"}})"},
      {{"A", "Accepted", "2025-06-01T12:00:00", std::nullopt},
       "Invalid expiry_date: premature end of input",
       "Invalid expiry_date: premature end of input"},
      {{"A", std::nullopt, "2025-06-01", std::nullopt},
       "Invalid expiry_date: premature end of input",
       "Invalid expiry_date: premature end of input"},
      {{"A", "Blocked", "2025-06-01T12:00:00Z trailing", std::nullopt},
       "Invalid expiry_date: trailing input",
       "Invalid expiry_date: trailing input"},
  };
  for (const auto& c : cases) {
    // Success and refusal are both reduced to one string, so a single column can hold either.
    // Declaration order fixes the order of the members, without which comparing whole texts would
    // not be reliable.
    auto a = v16::authorization_data(c.entry);
    EXPECT_EQ(a ? json::to_text(*a, json::Order::Declaration) : a.error().text(), c.v16) << c.entry.id_tag;
    auto b = v201::authorization_data(c.entry);
    EXPECT_EQ(b ? json::to_text(*b, json::Order::Declaration) : b.error().text(), c.v201) << c.entry.id_tag;
  }
  // One bad entry refuses the whole list, with the same text the entry gives by itself. Here A is
  // fine for all versions and B fails for 1.6, while 2.1 follows the 2.0.1 words. An empty result
  // means there is nothing to refuse.
  const LocalListEntry list[] = {{"A", "Blocked", std::nullopt, std::nullopt},
                                 {"B", "NoCredit", std::nullopt, std::nullopt}};
  EXPECT_EQ(local_list_refusal(list, OcppVersion::V16),
            "Unknown local list status 'NoCredit': expected one of accepted, blocked, expired, invalid, concurrenttx");
  EXPECT_EQ(local_list_refusal(list, OcppVersion::V201), std::nullopt);
  EXPECT_EQ(local_list_refusal(list, OcppVersion::V21), std::nullopt);
}

// A double is written out digit by digit instead of in its shortest form, so a value with no exact
// binary form shows its tail.
TEST(MonitorValue, TravelsAsTheExactDecimalOfTheDouble) {
  struct Case {
    double value;
    std::optional<std::string> text;
  };
  // The result keeps 28 decimal places: 0.1 is cut after ...151231, and 1e-30 lies below the last
  // place and becomes 0. The upper bound is 2^96, about 7.92e28, so 7.9e28 still passes, as the
  // exact integer the double holds, and 1e30 does not. Infinity and NaN are refused as well.
  const Case cases[] = {
      {230.5, "230.5"},
      {16, "16"},
      {0.25, "0.25"},
      {-3, "-3"},
      {0.1, "0.1000000000000000055511151231"},
      {1e-30, "0"},
      {7.9e28, "78999999999999996926548246528"},
      {1e30, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = v201::monitor_value(c.value);
    // Any failure counts as nullopt here; the wording of the refusal is checked once, below,
    // through the request that carries the value.
    EXPECT_EQ(d ? std::optional<std::string>(d->to_string()) : std::nullopt, c.text) << c.value;
  }
  auto refused = v201::set_monitoring_data({"C", "V", "Delta", 1e30, 0, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "value 1e+30 is out of range for an OCPP decimal (a finite magnitude below 2^96)");
}

// Lets the tables hold replies as wire text: the text is parsed, then read into the typed record
// that the conversion under test takes. The failing text is printed with either step.
template <class T>
T read(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = json::from_json<T>(std::move(*v));
  EXPECT_TRUE(r) << text;
  return std::move(*r);
}

TEST(MonitoringReplies, EntriesBecomePlainResults) {
  struct SetCase {
    std::string_view reply;
    MonitoringResult result;
  };
  // Results list component, variable, status, id and type. Instances, EVSE, severity and status
  // info are left out. A reply without an id, as for a monitor that was not set, keeps the id
  // empty instead of turning it into 0.
  const SetCase set_cases[] = {
      {R"({"id":7,"status":"Accepted","type":"Delta","severity":3,"component":{"name":"EVSE","instance":"i","evse":{"id":1}},"variable":{"name":"Power","instance":"j"},"statusInfo":{"reasonCode":"r"}})",
       {"EVSE", "Power", "Accepted", 7, "Delta"}},
      {R"({"status":"UnsupportedMonitorType","type":"PeriodicClockAligned","severity":9,"component":{"name":"C"},"variable":{"name":"V"}})",
       {"C", "V", "UnsupportedMonitorType", std::nullopt, "PeriodicClockAligned"}},
  };
  for (const auto& c : set_cases) {
    EXPECT_EQ(v201::monitoring_result(read<ocpp_v201::SetMonitoringResultType>(c.reply)), c.result) << c.reply;
  }
  struct ClearCase {
    std::string_view reply;
    ClearMonitoringResult result;
  };
  // The id is passed on as the station sent it, a negative one too, and the status info is
  // dropped.
  const ClearCase clear_cases[] = {
      {R"({"status":"NotFound","id":3})", {3, "NotFound"}},
      {R"({"status":"Rejected","id":-1,"statusInfo":{"reasonCode":"r"}})", {-1, "Rejected"}},
  };
  for (const auto& c : clear_cases) {
    EXPECT_EQ(v201::clear_monitoring_result(read<ocpp_v201::ClearMonitoringResultType>(c.reply)), c.result) << c.reply;
  }
}

// The nested component and EVSE are flattened into one record, and absent members are left out of
// its text, except that an empty attribute list is still written as [].
TEST(ReportVariable, ReportedDataBecomesTheDeviceReportsRecord) {
  struct Case {
    std::string_view reported;
    std::string_view kept;
  };
  // An attribute without a type is recorded as Actual, as the second case shows. Its persistent
  // and constant flags go, as do the limits, the values list and the monitoring flag; data type
  // and unit are what remains of the characteristics. Line breaks inside the raw strings are plain
  // JSON white space.
  const Case cases[] = {
      {R"({"component":{"name":"ChargingStation"},"variable":{"name":"V"},"variableAttribute":[]})",
       R"({"component":"ChargingStation","variable":"V","attributes":[]})"},
      {R"({"component":{"name":"EVSE","instance":"a","evse":{"id":1}},"variable":{"name":"Power","instance":"b"},
           "variableAttribute":[{"value":"1","persistent":true,"constant":false},{"type":"MaxSet","mutability":"ReadWrite"}],
           "variableCharacteristics":{"dataType":"decimal","supportsMonitoring":true,"minLimit":0,"maxLimit":5,"valuesList":"x"}})",
       R"({"component":"EVSE","component_instance":"a","evse_id":1,"variable":"Power","variable_instance":"b",)"
       R"("attributes":[{"type":"Actual","value":"1"},{"type":"MaxSet","mutability":"ReadWrite"}],"data_type":"Decimal"})"},
      {R"({"component":{"name":"Connector","evse":{"id":2,"connectorId":3}},"variable":{"name":"T"},
           "variableAttribute":[{"type":"Target","value":"2025-01-01T00:00:00Z","mutability":"ReadOnly"}],
           "variableCharacteristics":{"dataType":"dateTime","unit":"s","supportsMonitoring":false}})",
       R"({"component":"Connector","evse_id":2,"connector_id":3,"variable":"T",)"
       R"("attributes":[{"type":"Target","value":"2025-01-01T00:00:00Z","mutability":"ReadOnly"}],"data_type":"Datetime","unit":"s"})"},
  };
  for (const auto& c : cases) {
    const auto kept = handlers::ocpp_v201::report_variable(read<ocpp_v201::ReportDataType>(c.reported));
    EXPECT_EQ(json::to_text(kept, json::Order::Declaration), c.kept) << c.reported;
  }
  struct TypeCase {
    std::string_view json_name;
    std::string_view rest;
  };
  // The record's names differ from the wire names in case: the first letter is a capital, and
  // dateTime becomes Datetime with a small t. The three list types stay as they are.
  const TypeCase types[] = {{"string", "String"},
                            {"decimal", "Decimal"},
                            {"integer", "Integer"},
                            {"dateTime", "Datetime"},
                            {"boolean", "Boolean"},
                            {"OptionList", "OptionList"},
                            {"SequenceList", "SequenceList"},
                            {"MemberList", "MemberList"}};
  for (const auto& t : types) {
    const std::string reported = R"({"component":{"name":"C"},"variable":{"name":"V"},"variableAttribute":[],)"
                                 R"("variableCharacteristics":{"dataType":")" +
                                 std::string(t.json_name) + R"(","supportsMonitoring":false}})";
    EXPECT_EQ(handlers::ocpp_v201::report_variable(read<ocpp_v201::ReportDataType>(reported)).data_type, t.rest);
  }
}

// An id is the clock's Unix seconds or one more than the last id, whichever is larger. At -5 the
// count therefore starts at 0, and the next call gives 1 although the clock has not moved.
TEST(RequestIds, FollowTheClockAndNeverRepeatInARun) {
  auto registry = session::SessionRegistry::create();
  time::ManualClock clock(time::UtcDateTime::from_unix(-5));
  // No sender is needed, since drawing ids sends nothing. The dispatcher consults this clock at
  // each draw, so a later set() shows in the next id.
  auto dispatcher = CommandDispatcher::create(nullptr, registry, clock);
  EXPECT_EQ(dispatcher->next_request_id(), 0);  // before 1970
  EXPECT_EQ(dispatcher->next_request_id(), 1);
  clock.set(time::UtcDateTime::from_unix(100));
  EXPECT_EQ(dispatcher->next_request_id(), 100);
  EXPECT_EQ(dispatcher->next_request_id(), 101);
  clock.set(time::UtcDateTime::from_unix(50));  // the clock stepped back: still new ids
  EXPECT_EQ(dispatcher->next_request_id(), 102);
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1. The full time is compared with the last id
  // before the cut; otherwise 1 would lose to 102 and the result would be 103.
  clock.set(time::UtcDateTime::from_unix(4294967297LL));  // the low 32 bits
  EXPECT_EQ(dispatcher->next_request_id(), 1);
}

}  // namespace
}  // namespace radu::application::charging::commands
