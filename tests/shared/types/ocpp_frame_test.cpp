// OCPP-J frames: reading, the error texts, writing.
#include <gtest/gtest.h>

#include <string>

#include "shared/json/records.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::types {
namespace {

// A text that parses by mistake comes back as "OK: " plus the frame, so the failed comparison
// shows what was read.
std::string error_of(std::string_view text) {
  auto f = OcppFrame::parse(text);
  return f ? "OK: " + f->to_json() : f.error().to_string();
}

// The "ERR: " prefix cannot be confused with a written frame, which begins with a bracket.
std::string round_trip(std::string_view text) {
  auto f = OcppFrame::parse(text);
  return f ? f->to_json() : "ERR: " + f.error().to_string();
}

TEST(OcppFrame, CallRoundTrip) {
  auto f = OcppFrame::parse(R"([2, "19223201", "Heartbeat", {}])");
  ASSERT_TRUE(f);
  const Call* c = f->if_call();
  // Stops the test before a null pointer is dereferenced, should the frame be of another kind.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->unique_id, "19223201");
  EXPECT_EQ(c->action, "Heartbeat");
  EXPECT_TRUE(c->payload.is_object());
  EXPECT_TRUE(c->payload.as_object().empty());
  EXPECT_EQ(f->message_type_id(), 2u);
  EXPECT_EQ(f->unique_id(), "19223201");
  EXPECT_EQ(f->to_json(), R"([2,"19223201","Heartbeat",{}])");
  EXPECT_EQ(round_trip(R"([2,"19223201","Heartbeat",{}])"), R"([2,"19223201","Heartbeat",{}])");
  // Whitespace around the frame is dropped, and an empty id and action are accepted as they are.
  EXPECT_EQ(round_trip(" \n\t[2,\"\",\"\",{}]\r\n "), R"([2,"","",{}])");
}

TEST(OcppFrame, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The rows fix the order of checks. The message type comes before the field count, so [9] is an
  // unknown type while [2] lacks fields; the count comes before the field types, and uniqueId
  // before action. The type must be a plain unsigned integer of at most 64 bits:
  // 18446744073709551615 still fits and is reported as unknown, one more is no longer a number.
  const Case cases[] = {
      {R"([2,"1","Heartbeat"])", "Expected at least 4 fields, got 3"},
      {R"([4,"1"])", "Expected at least 4 fields, got 2"},
      {R"([3,"1"])", "Expected at least 3 fields, got 2"},
      {R"([2])", "Expected at least 4 fields, got 1"},
      {"[]", "Empty OCPP message array"},
      {" [ ] ", "Empty OCPP message array"},
      {R"({"a":1})", "Invalid JSON: invalid type: map, expected a sequence at line 1 column 1"},
      {R"( "x")", "Invalid JSON: invalid type: string \"x\", expected a sequence at line 1 column 2"},
      {"5", "Invalid JSON: invalid type: number, expected a sequence at line 1 column 1"},
      {R"([2,"1","Heartbeat",{})", "Invalid JSON: EOF while parsing a list at line 1 column 21"},
      {R"([2,"1","Heartbeat",{}] x)", "Invalid JSON: trailing characters at line 1 column 24"},
      {R"([2,"1","Heartbeat",{}][])", "Invalid JSON: trailing characters at line 1 column 23"},
      {"", "Invalid JSON: EOF while parsing a value at line 1 column 0"},
      {"[2.0,\"1\",\"A\",{}]", "Message type is not a number"},
      {"[2e0,\"1\",\"A\",{}]", "Message type is not a number"},
      {"[-2,\"1\",\"A\",{}]", "Message type is not a number"},
      {"[\"2\",\"1\",\"A\",{}]", "Message type is not a number"},
      {"[null,\"1\",\"A\",{}]", "Message type is not a number"},
      {"[5,\"1\",\"A\",{}]", "Unknown message type: 5"},
      {"[0]", "Unknown message type: 0"},
      {"[9]", "Unknown message type: 9"},
      {"[18446744073709551615]", "Unknown message type: 18446744073709551615"},
      {"[18446744073709551616]", "Message type is not a number"},
      {R"([2,1,"A",{}])", "Field type mismatch: uniqueId must be a string"},
      {R"([2,"1",2,{}])", "Field type mismatch: action must be a string"},
      {R"([2,1,2,{}])", "Field type mismatch: uniqueId must be a string"},
      {R"([3,null,{}])", "Field type mismatch: uniqueId must be a string"},
      {R"([4,[],"c","d",{}])", "Field type mismatch: uniqueId must be a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  auto e = OcppFrame::parse("[7]");
  ASSERT_FALSE(e);
  // The error also carries its numbers as values, so callers need not pick them out of the text.
  EXPECT_EQ(e.error().kind(), OcppFrameError::Kind::UnknownMessageType);
  EXPECT_EQ(e.error().type_id(), 7u);
  auto n = OcppFrame::parse(R"([3,"1"])");
  EXPECT_EQ(n.error().kind(), OcppFrameError::Kind::NotEnoughFields);
  EXPECT_EQ(n.error().expected(), 3u);
  EXPECT_EQ(n.error().got(), 2u);
}

TEST(OcppFrame, NestingLimit) {
  // The frame's own array counts as a level, so 127 brackets inside it make 128, the deepest
  // nesting accepted. With 128 inside, reading stops at the bracket that goes too deep: 11
  // characters before the payload plus 128 give column 139.
  std::string ok = "[2,\"1\",\"A\"," + std::string(127, '[') + std::string(127, ']') + "]";
  EXPECT_EQ(round_trip(ok), ok);
  std::string deep = "[2,\"1\",\"A\"," + std::string(128, '[') + std::string(128, ']') + "]";
  EXPECT_EQ(error_of(deep), "Invalid JSON: recursion limit exceeded at line 1 column 139");
}

TEST(OcppFrame, PayloadsOfAnyKind) {
  auto f = OcppFrame::parse(R"([2,"1","A",null])");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->if_call()->payload.is_null());
  EXPECT_EQ(f->to_json(), R"([2,"1","A",null])");
  EXPECT_EQ(round_trip(R"([2,"1","A",[1,"x"]])"), R"([2,"1","A",[1,"x"]])");
  // Numbers keep their spelling; 7.50 does not become 7.5.
  EXPECT_EQ(round_trip(R"([2,"1","A",7.50])"), R"([2,"1","A",7.50])");
  auto r = OcppFrame::parse(R"([3,"1",[1,2],{"ignored":true}])");
  ASSERT_TRUE(r);
  ASSERT_NE(r->if_call_result(), nullptr);
  EXPECT_EQ(json::to_string(r->if_call_result()->payload), "[1,2]");
  EXPECT_EQ(r->to_json(), R"([3,"1",[1,2]])");
  // Elements after the payload are accepted on reading but are not written back.
  EXPECT_EQ(round_trip(R"([2,"1","A",{},"extra",5])"), R"([2,"1","A",{}])");
}

TEST(OcppFrame, CallErrorDefaults) {
  // A CallError is read leniently: a code that is not a string becomes InternalError, a
  // description that is not a string becomes empty, and missing details become an empty object.
  // Details given as null stay null. The uniqueId gets no such default, as the last row of the
  // error table shows.
  auto f = OcppFrame::parse(R"([4,"1",5,"desc"])");
  ASSERT_TRUE(f);
  const CallError* e = f->if_call_error();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->error_code, "InternalError");
  EXPECT_EQ(e->error_description, "desc");
  EXPECT_TRUE(e->error_details.is_object());
  EXPECT_EQ(f->to_json(), R"([4,"1","InternalError","desc",{}])");
  EXPECT_EQ(round_trip(R"([4,"1",5,6])"), R"([4,"1","InternalError","",{}])");
  EXPECT_EQ(round_trip(R"([4,"1","NotImplemented","",null])"), R"([4,"1","NotImplemented","",null])");
  EXPECT_EQ(round_trip(R"([4,"1","C","D",{"b":1,"a":[]},9])"), R"([4,"1","C","D",{"a":[],"b":1}])");
  // An empty description is written as an empty string, never left out.
  OcppFrame w(CallError{"id", "GenericError", "", json::Value(json::Object())});
  EXPECT_EQ(w.to_json(), R"([4,"id","GenericError","",{}])");
}

TEST(OcppFrame, PayloadObjectsInNameOrder) {
  // Keys are sorted at every depth, while arrays keep their order. Of two equal keys the last
  // value wins.
  EXPECT_EQ(round_trip(R"([3,"1",{"b":1,"a":2.50}])"), R"([3,"1",{"a":2.50,"b":1}])");
  EXPECT_EQ(round_trip(R"([3,"1",{"a":1,"a":2}])"), R"([3,"1",{"a":2}])");
  EXPECT_EQ(round_trip(R"([3,"1",{"z":{"d":-0,"c":1e3},"y":[{"b":0,"a":0}]}])"),
            R"([3,"1",{"y":[{"a":0,"b":0}],"z":{"c":1e3,"d":-0}}])");
}

TEST(OcppFrame, TextsTakenUnchanged) {
  auto f = OcppFrame::parse(R"([2,"\u00e9\"\n","Unknown/Action",{}])");
  ASSERT_TRUE(f);
  // Escapes are decoded on reading. On writing, the quote and the newline are escaped again, but é
  // goes out as itself, so the text may differ from the input while the value is the same.
  EXPECT_EQ(f->if_call()->unique_id, "é\"\n");
  EXPECT_EQ(f->to_json(), "[2,\"é\\\"\\n\",\"Unknown/Action\",{}]");
  std::string long_id(100000, 'x');
  auto g = OcppFrame::parse("[3,\"" + long_id + "\",{}]");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->unique_id(), long_id);
}

TEST(OcppFrame, WritingFrames) {
  // The keys are inserted out of name order on purpose; the output must still be sorted.
  json::Object payload;
  payload.insert_or_assign("status", "Accepted");
  payload.insert_or_assign("interval", 300);
  payload.insert_or_assign("currentTime", "2024-05-01T10:00:00.000Z");
  OcppFrame r(CallResult{"abc", json::Value(std::move(payload))});
  EXPECT_EQ(r.to_json(), R"([3,"abc",{"currentTime":"2024-05-01T10:00:00.000Z","interval":300,"status":"Accepted"}])");
  OcppFrame c(Call{"CS-1", "Reset", json::Value(json::Object{{"type", "Hard"}})});
  EXPECT_EQ(c.to_json(), R"([2,"CS-1","Reset",{"type":"Hard"}])");
}

TEST(OcppFrame, TypedPayloadWriters) {
  json::testing::EVSEType evse{1, 2};
  // One path hands the record straight to the writer, the other goes through json::to_json and a
  // frame. Their texts must be identical, including the key order that puts connectorId before id.
  std::string direct = call_result_text("u1", evse);
  OcppFrame via_value(CallResult{"u1", json::to_json(evse)});
  EXPECT_EQ(direct, via_value.to_json());
  EXPECT_EQ(direct, R"([3,"u1",{"connectorId":2,"id":1}])");
  EXPECT_EQ(call_text("CS-9", "ClearCache", json::testing::ClearCacheRequest{}), R"([2,"CS-9","ClearCache",{}])");
}

TEST(OcppFrame, ReadingPayloadRecords) {
  auto f = OcppFrame::parse(
      R"([2,"m1","MeterValues",{"connectorId":1,"meterValue":[{"timestamp":"t","sampledValue":[{"value":"1.5","unit":"Celcius"}]}]}])");
  ASSERT_TRUE(f);
  // The payload is moved out of the frame, so f must not be used for it afterwards.
  auto req = json::from_json<json::testing::MeterValuesRequest>(std::move(f->if_call()->payload));
  ASSERT_TRUE(req) << req.error().message();
  // The unit is spelled "Celcius" in the input and must still be read as Celsius.
  EXPECT_EQ(req->meter_value[0].sampled_value[0].unit, json::testing::UnitOfMeasure::Celsius);
}

}  // namespace
}  // namespace radu::types
