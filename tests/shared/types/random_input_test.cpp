// Bounded random input: arbitrary bytes, mutated frames and generated JSON go through
// the frame parser and the record readers. Nothing may crash, leak (the sanitizer
// build checks), hang or break the writer's round trip: for every text that parses,
// parse(write(v)) == v and writing is stable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shared/json/records.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::types {
namespace {

namespace jt = json::testing;

const std::vector<std::string> kSeeds = {
    R"([2,"19223201","Heartbeat",{}])",
    R"([2,"1","StartTransaction",{"connectorId":1,"idTag":"A","meterStart":0,"timestamp":"2024-05-01T10:00:00Z","reservationId":null}])",
    R"([2,"2","MeterValues",{"connectorId":1,"transactionId":5,"meterValue":[{"timestamp":"t","sampledValue":[{"value":"1.5","unit":"Celcius","context":"Sample.Periodic"},["2",null,null,null,null,null,"kWh"]]}]}])",
    R"([3,"3",{"status":"Accepted","statusInfo":["R",null]}])",
    R"([3,"4",[null,null,"W",[{"startPeriod":0,"limit":"16.0"}],"1.50"]])",
    R"([4,"5","GenericError","desc",{"b":[1,2,{"c":null}],"a":"\u00e9\n"}])",
    R"([2,"6","Settings",{"server":{"api_port":8081,"shutdown_timeout":18446744073709551615},"database":["postgres",{"path":"x"}],"rate_limit":[1,2],"cors":{"allowed_origins":["*"]},"ws_auth":{"reject_unknown_charge_points":true}}])",
    R"([2,"7","W",{"i8":-1,"u8":2,"u16":3,"i32":-4,"u32":5,"i64":-6,"u64":7,"flag":true,"raw":{"x":[1e3,-0,2.50]},"ids":[1,2]}])",
    R"([3,"8",{"costKind":{"CarbonDioxideEmission":null},"amount":100,"amountMultiplier":-3}])",
};

const char* const kTokens[] = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "\"",
    "\\",
    "null",
    "true",
    "false",
    "0",
    "-0",
    "1e3",
    "2.50",
    "18446744073709551616",
    "\"connectorId\"",
    "\"idTag\"",
    "\"meterValue\"",
    "\"sampledValue\"",
    "\"value\"",
    "\"status\"",
    "\"Accepted\"",
    "\"server\"",
    "\"api_port\"",
    "\"database\"",
    "\"driver\"",
    "\"postgres\"",
    "\\u00e9",
    "\\ud83d\\ude00",
    "\\ud800",
    " ",
    "\n",
    "\xc3\xa9",
    "\xff",
    "\x01",
    "2",
    "3",
    "4",
};

// Reads a payload with every test record type; each must return a value or an error.
void read_all(const json::Value& payload) {
  (void)json::from_json<jt::StartTransactionRequest>(payload);
  (void)json::from_json<jt::MeterValuesRequest>(payload);
  (void)json::from_json<jt::ClearChargingProfileResponse>(payload);
  (void)json::from_json<jt::ChargingSchedule>(payload);
  (void)json::from_json<jt::ChargingScheduleType>(payload);
  (void)json::from_json<jt::VariableCharacteristicsType>(payload);
  (void)json::from_json<jt::CostType>(payload);
  (void)json::from_json<jt::Widths>(payload);
  (void)json::from_json<jt::RequestStartTransactionRequest>(payload);
  (void)json::from_json<jt::UnitOfMeasure>(payload);
  (void)json::from_json<std::optional<std::vector<jt::EVSEType>>>(payload);
  auto cfg = json::from_json<jt::AppConfig>(payload);
  if (cfg) {
    // Written in declaration order and read back: an equal record.
    auto again = json::from_json_text<jt::AppConfig>(json::to_text(*cfg, json::Order::Declaration));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *cfg);
  }
  auto w = json::from_json<jt::Widths>(payload);
  if (w) {
    EXPECT_EQ(json::to_text(*w), json::to_string(json::to_json(*w)));
  }
}

void check_text(const std::string& text) {
  auto v = json::parse(text);
  if (v) {
    std::string once = json::to_string(*v);
    auto back = json::parse(once);
    ASSERT_TRUE(back) << "written text does not parse: " << once;
    EXPECT_EQ(*back, *v);
    EXPECT_EQ(json::to_string(*back), once);
    read_all(*v);
  }
  auto f = OcppFrame::parse(text);
  if (f) {
    std::string once = f->to_json();
    auto back = OcppFrame::parse(once);
    ASSERT_TRUE(back) << once;
    EXPECT_EQ(back->to_json(), once);
    std::visit(
        [](auto& m) {
          if constexpr (requires { m.payload; }) read_all(m.payload);
        },
        f->message());
  } else {
    EXPECT_FALSE(f.error().to_string().empty());
  }
}

std::string mutate(std::string s, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> op(0, 5);
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (op(rng)) {
      case 0:  // flip a byte
        if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(rng());
        break;
      case 1:  // delete a run
        if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 2:  // insert a token
        s.insert(pos, kTokens[rng() % std::size(kTokens)]);
        break;
      case 3:  // duplicate a slice
        if (!s.empty() && pos < s.size()) {
          std::size_t len = 1 + rng() % 16;
          s.insert(pos, s.substr(pos, len));
        }
        break;
      case 4:  // truncate
        s.resize(pos);
        break;
      default:  // splice another seed
        s.insert(pos, kSeeds[rng() % kSeeds.size()]);
        break;
    }
  }
  return s;
}

TEST(RandomInput, ArbitraryBytes) {
  std::mt19937_64 rng(0x5eed1234);
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 64, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    if (i % 2 == 0 && !s.empty()) s[0] = '[';
    check_text(s);
  }
}

TEST(RandomInput, MutatedFrames) {
  std::mt19937_64 rng(0xf4a3e);
  for (int i = 0; i < 30000; ++i) {
    check_text(mutate(kSeeds[rng() % kSeeds.size()], rng));
  }
}

// Generated valid JSON with member names the records know, so that the readers get
// past the first member and into nested records, lists and enumerations.
void gen_value(std::string& out, std::mt19937_64& rng, int depth) {
  static const char* const names[] = {"connectorId",
                                      "idTag",
                                      "meterStart",
                                      "timestamp",
                                      "meterValue",
                                      "sampledValue",
                                      "value",
                                      "unit",
                                      "context",
                                      "status",
                                      "statusInfo",
                                      "reasonCode",
                                      "server",
                                      "api_port",
                                      "database",
                                      "driver",
                                      "sqlite",
                                      "path",
                                      "rate_limit",
                                      "cors",
                                      "allowed_origins",
                                      "i8",
                                      "u64",
                                      "raw",
                                      "ids",
                                      "costKind",
                                      "amount",
                                      "idToken",
                                      "chargingProfile",
                                      "x"};
  static const char* const scalars[] = {"null",
                                        "true",
                                        "false",
                                        "0",
                                        "-1",
                                        "1.5",
                                        "1e3",
                                        "255",
                                        "-0",
                                        "4294967296",
                                        "\"Accepted\"",
                                        "\"Celcius\"",
                                        "\"sqlite\"",
                                        "\"W\"",
                                        "\"\"",
                                        "\"x\\u0000y\"",
                                        "{\"Accepted\":null}"};
  // Bounded size: containers only while the text is short and not too deep.
  int kind = (depth > 6 || out.size() > 1500) ? 0 : static_cast<int>(rng() % 4);
  if (kind <= 1) {
    out += scalars[rng() % std::size(scalars)];
  } else if (kind == 2) {
    out += '[';
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      if (i) out += ',';
      gen_value(out, rng, depth + 1);
    }
    out += ']';
  } else {
    out += '{';
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      if (i) out += ',';
      out += '"';
      out += names[rng() % std::size(names)];
      out += "\":";
      gen_value(out, rng, depth + 1);
    }
    out += '}';
  }
}

TEST(RandomInput, GeneratedPayloads) {
  std::mt19937_64 rng(0xabcdef);
  for (int i = 0; i < 3000; ++i) {
    std::string payload;
    gen_value(payload, rng, 0);
    check_text(payload);
    check_text("[2,\"id\",\"Action\"," + payload + "]");
  }
}

// Bounded in work, not in seconds: a reader gone quadratic on these sizes would run past the
// test's own time-out; how fast they are read is the JSON benchmark's business.
TEST(RandomInput, HugeAndDeepInputsAreBounded) {
  // Deep nesting in every shape: refused at depth 129, never a stack overflow.
  for (const char* open : {"[", "{\"a\":", "[{\"a\":[", "{\"status\":"}) {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += open;
    check_text(s);
    check_text("[2,\"1\",\"A\"," + s);
  }
  // Deep but allowed payloads read by every record reader.
  std::string deep = "[2,\"1\",\"A\",{\"raw\":" + std::string(120, '[') + std::string(120, ']') + "}]";
  check_text(deep);
  // Large objects with many (repeated, unsorted) keys: sorted in n log n.
  std::string big = "{";
  for (int i = 0; i < 200000; ++i) {
    if (i) big += ',';
    big += "\"k" + std::to_string((i * 7919) % 50000) + "\":" + std::to_string(i);
  }
  big += '}';
  auto v = json::parse(big);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_object().size(), 50000u);
  read_all(*v);
  // A long list of records.
  std::string list = "[3,\"1\",{\"connectorId\":1,\"meterValue\":[";
  for (int i = 0; i < 20000; ++i) list += std::string(i ? "," : "") + "{\"timestamp\":\"t\",\"sampledValue\":[]}";
  list += "]}]";
  check_text(list);
}

}  // namespace
}  // namespace radu::types
