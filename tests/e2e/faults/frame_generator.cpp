/*
 * Produces random WebSocket frames, from well-formed OCPP calls to damaged JSON, oversized text
 * and raw bytes. `next` draws a kind by weight and builds its bytes; several kinds start from
 * `valid_call` and then damage the result. Random choices go through `uniform` and so through one
 * engine, which means that adding or moving a draw changes the frames that follow. The largest
 * texts are built once per process and copied into each frame that needs them. Nothing here looks
 * at the server's answers, so ids in the payloads are fixed guesses.
 */
#include "e2e/faults/frame_generator.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace radu::e2e::faults {

namespace {

// Must not contain "%T" itself, or `with_time` would replace it without end.
constexpr std::string_view kTime = "2026-01-01T10:00:00Z";

// Well-formed calls of both protocol versions; "%T" is replaced by a timestamp.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kValidCalls{{
    {"BootNotification", R"({"chargePointVendor":"Fuzz","chargePointModel":"F1"})"},
    {"BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"F1","vendorName":"Fuzz"}})"},
    {"Heartbeat", "{}"},
    {"StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})"},
    {"StatusNotification", R"({"timestamp":"%T","connectorStatus":"Occupied","evseId":1,"connectorId":1})"},
    {"Authorize", R"({"idTag":"FUZZTAG"})"},
    {"Authorize", R"({"idToken":{"idToken":"FUZZTAG","type":"ISO14443"}})"},
    {"StartTransaction", R"({"connectorId":1,"idTag":"FUZZTAG","meterStart":100,"timestamp":"%T"})"},
    {"MeterValues",
     R"({"connectorId":1,"transactionId":1,"meterValue":[{"timestamp":"%T","sampledValue":[{"value":"150"}]}]})"},
    {"StopTransaction", R"({"transactionId":1,"meterStop":200,"timestamp":"%T"})"},
    {"DataTransfer", R"({"vendorId":"fuzz","messageId":"m","data":"hello"})"},
    {"DiagnosticsStatusNotification", R"({"status":"Idle"})"},
    {"FirmwareStatusNotification", R"({"status":"Installed"})"},
    {"TransactionEvent",
     R"({"eventType":"Started","timestamp":"%T","triggerReason":"Authorized","seqNo":0,"transactionInfo":{"transactionId":"fz"},"evse":{"id":1,"connectorId":1}})"},
    {"NotifyEvent", R"({"generatedAt":"%T","seqNo":0,"eventData":[]})"},
    {"SecurityEventNotification", R"({"type":"x","timestamp":"%T"})"},
}};

// Each entry is valid JSON, so it gets past the syntax check and tests the checks on frame shape
// and field types behind it. Entries are sent unchanged, so those with a usable id all share "w".
// The array size must match the list: a shorter list would leave empty entries, which would go out
// as empty frames.
constexpr std::array<std::string_view, 24> kWrongTypes{{
    R"([2,5,"Heartbeat",{}])",
    R"([2,"w",7,{}])",
    R"(["2","w","Heartbeat",{}])",
    R"([2.5,"w","Heartbeat",{}])",
    R"([2,"w","Heartbeat"])",
    R"([2,"w","Heartbeat",[]])",
    R"([2,"w","Heartbeat","{}"])",
    R"([2,"w","Heartbeat",null])",
    R"([2,"w","Heartbeat",{},{}])",
    R"([2,null,null,null])",
    R"([2,"w","BootNotification",{"chargePointVendor":5,"chargePointModel":[]}])",
    R"([2,"w","BootNotification",{"chargePointVendor":"","chargePointModel":""}])",
    R"([2,"w","StartTransaction",{"connectorId":"1","idTag":1,"meterStart":"x","timestamp":5}])",
    R"([2,"w","StartTransaction",{"connectorId":-1,"idTag":"T","meterStart":-5,"timestamp":"yesterday"}])",
    R"([2,"w","StopTransaction",{"transactionId":"one","meterStop":true,"timestamp":"2026-13-45T99:99:99Z"}])",
    R"([2,"w","MeterValues",{"connectorId":1,"meterValue":{"timestamp":1}}])",
    R"([2,"w","MeterValues",{"connectorId":1,"meterValue":[{"timestamp":"2026-01-01T10:00:00Z","sampledValue":[{"value":12}]}]}])",
    R"([2,"w","StatusNotification",{"connectorId":1,"errorCode":"Bogus","status":"Dancing"}])",
    R"([2,"w","Authorize",{"idTag":null}])",
    R"([2,"w","Authorize",{"idTag":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}])",
    R"([2,"w","TransactionEvent",{"eventType":"Ended","timestamp":"2026-01-01T10:00:00Z","triggerReason":"Nope","seqNo":"0","transactionInfo":{},"evse":1}])",
    R"([2,"w","DataTransfer",{"vendorId":{"a":1}}])",
    R"({"2":"w","Heartbeat":{}})",
    R"("just a string")",
}};

// Kept as text because many of these fit no built-in number type. Several lie just past a
// boundary: 2147483648 is one more than a signed 32-bit integer holds, 9223372036854775808 one
// more than a signed 64-bit one, and 18446744073709551616 one more than an unsigned 64-bit one.
// 1e400 is too large for a double and 1e-400 too small.
constexpr std::array<std::string_view, 14> kHugeNumbers{{
    "1e400",
    "-1e400",
    "99999999999999999999999999999999999999",
    "-2147483649",
    "2147483648",
    "4294967296",
    "18446744073709551616",
    "1e-400",
    "0.0000000000000000000000000000001",
    "123456789012345678901234567890.123456789",
    "-0",
    "1E+99999999999",
    "9223372036854775808",
    "1.7976931348623157e309",
}};

// Mixes actions that a server sends and a station does not, near misses of "Heartbeat" in case and
// spacing, an unknown name and an empty one.
constexpr std::array<std::string_view, 10> kRandomActions{{
    "RemoteStartTransaction",
    "Reset",
    "ChangeConfiguration",
    "GetConfiguration",
    "",
    "heartbeat",
    "Heartbeat ",
    "NoSuchAction",
    "SetChargingProfile",
    "RequestStartTransaction",
}};

std::string with_time(std::string_view payload) {
  std::string out(payload);
  // The search resumes at the place just replaced, which is enough because the inserted time holds
  // no further marker.
  for (auto at = out.find("%T"); at != std::string::npos; at = out.find("%T", at)) {
    out.replace(at, 2, kTime);
  }
  return out;
}

// A valid DataTransfer call of exactly `size` bytes: its data string fills the rest.
std::string call_of_size(std::size_t size) {
  const std::string head = R"([2,"big","DataTransfer",{"vendorId":"fuzz","data":")";
  const std::string tail = R"("}])";
  std::string out = head;
  // `size` must be at least the length of head and tail together, 54 bytes, or the unsigned
  // subtraction wraps to a huge count. A size of 100 gives 46 letters of filler.
  out.append(size - head.size() - tail.size(), 'x');
  out += tail;
  return out;
}

const std::string& near_limit_text() {
  // A function-local static is built on first use, and the language makes that first use well
  // defined even when several threads arrive together.
  static const std::string text = call_of_size(kMessageLimit - 64);
  return text;
}

const std::string& over_limit_text() {
  // One byte past the limit, the smallest message that breaks it, and otherwise a valid call; a
  // refusal can only be due to its size.
  static const std::string text = call_of_size(kMessageLimit + 1);
  return text;
}

// About a megabyte of meter values: many small records for the typed readers.
const std::string& wide_array_text() {
  static const std::string text = [] {
    std::string out = R"([2,"wide","MeterValues",{"connectorId":1,"meterValue":[)";
    const std::string item = R"({"timestamp":"2026-01-01T10:00:00Z","sampledValue":[{"value":"1"}]})";
    // The size is checked before each record is added, so the text ends slightly above 1 MiB. With
    // its comma a record takes 68 bytes, which makes 15,420 records.
    for (std::size_t i = 0; out.size() < 1024 * 1024; ++i) {
      if (i != 0) out += ',';
      out += item;
    }
    out += "]}]";
    return out;
  }();
  return text;
}

// A kind's chance is its weight divided by the sum of all weights. The table below adds up to 264,
// so Mutated with 60 is drawn a little more than once in five frames. The sum is computed in
// `next`, so a weight can change without touching the others.
struct Weighted {
  FrameKind kind;
  unsigned weight;
};

// Frames near a megabyte or more are about one in ninety: enough to hold every client's
// buffers at the limit now and then, few enough that the server's time goes mostly to
// the many small frames. Well-formed calls are about one in ninety too: each is a
// database write, and the write rate of many clients is the load benchmark's subject.
constexpr std::array<Weighted, 15> kWeights{{
    {FrameKind::Valid, 3},
    {FrameKind::Mutated, 60},
    {FrameKind::Truncated, 24},
    {FrameKind::Noise, 24},
    {FrameKind::BadUtf8, 6},
    {FrameKind::WrongTypes, 36},
    {FrameKind::HugeNumbers, 24},
    {FrameKind::DeepNesting, 18},
    {FrameKind::RandomAction, 24},
    {FrameKind::AnswerTypes, 24},
    {FrameKind::Binary, 15},
    {FrameKind::NearLimit, 1},
    {FrameKind::OverLimit, 1},
    {FrameKind::WideArray, 1},
    {FrameKind::Drop, 3},
}};

}  // namespace

// The enumerator's value is the index, so the names must stand in the order in which FrameKind
// declares its kinds. A new kind needs a name here, a row in `kWeights` and a case in `next`.
std::string_view kind_name(FrameKind kind) {
  static constexpr std::array<std::string_view, 15> kNames{
      "valid",       "mutated",      "truncated",    "noise",         "bad-utf8",
      "wrong-types", "huge-numbers", "deep-nesting", "random-action", "answer-types",
      "binary",      "near-limit",   "over-limit",   "wide-array",    "drop"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Both ends are included, which is why callers pass size() - 1 for an index; `lo` must not exceed
// `hi`. The standard leaves the distribution's algorithm open, so the same engine state can give
// other numbers with another standard library.
std::uint64_t FrameGenerator::uniform(std::uint64_t lo, std::uint64_t hi) {
  return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_);
}

// Ids count up as "f1", "f2" and so on within one generator, so calls built with them do not
// repeat an id. Two generators do produce the same ids.
std::string FrameGenerator::message_id() {
  std::string id = "f";  // appended, not "f" + text: GCC 12 warns falsely on that at -O3
  id += std::to_string(++counter_);
  return id;
}

std::string FrameGenerator::valid_call() {
  // Entries of both protocol versions are drawn alike, whatever the connection negotiated, so a
  // well-formed call may still be one that the server rejects.
  const auto& [action, payload] = kValidCalls[uniform(0, kValidCalls.size() - 1)];
  return "[2,\"" + message_id() + "\",\"" + std::string(action) + "\"," + with_time(payload) + "]";
}

std::string FrameGenerator::random_string(std::size_t max_length) {
  static constexpr std::string_view kChars =
      "abcXYZ019 _-:/\\\"'{}[],.\t\n\u00e9";  // includes escapes and a two-byte letter
  const std::size_t n = uniform(0, max_length);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    char c = kChars[uniform(0, kChars.size() - 1)];
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    // The accented letter takes two bytes in `kChars` and a draw picks just one of them. Either
    // byte is written as the full escape, so no half letter gets into the text.
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += "\\u00e9";
      continue;
    }
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    out += c;
  }
  return out;
}

std::string FrameGenerator::random_value(int depth) {
  // Arrays and objects are picks 5 and 6, and beyond depth 3 they are no longer offered, which
  // ends the recursion. Starting from 0, containers nest at most four deep, at depths 0 to 3;
  // starting from 2, at most two.
  const auto pick = uniform(0, depth > 3 ? 4 : 6);
  switch (pick) {
    case 0: return "null";
    case 1: return uniform(0, 1) ? "true" : "false";
    // The range is -1073741824 to 1073741824, so these integers fit in 32 bits; the out-of-range
    // ones come from the next case.
    case 2: return std::to_string(static_cast<std::int64_t>(uniform(0, 1u << 31)) - (1 << 30));
    case 3: return std::string(kHugeNumbers[uniform(0, kHugeNumbers.size() - 1)]);
    case 4: {
      std::string out = "\"";
      out += random_string(16);
      return out + "\"";
    }
    case 5: {
      std::string out = "[";
      for (auto n = uniform(0, 4); n > 0; --n) out += random_value(depth + 1) + (n > 1 ? "," : "");
      return out + "]";
    }
    default: {
      static constexpr std::array<std::string_view, 8> kNames{"connectorId",   "idTag",  "meterStart", "timestamp",
                                                              "transactionId", "status", "x",          ""};
      std::string out = "{";
      // The count is drawn once and runs down, so `n > 1` means another member follows and a comma
      // is due. Names are drawn independently, so an object can hold the same key twice.
      for (auto n = uniform(0, 4); n > 0; --n) {
        out += '"';
        out += kNames[uniform(0, kNames.size() - 1)];
        out += "\":";
        out += random_value(depth + 1);
        if (n > 1) out += ",";
      }
      return out + "}";
    }
  }
}

std::string FrameGenerator::mutate(std::string text) {
  // Makes one to four edits, each on the result of the one before. The check for empty text
  // matters because erasing can use up a short input, and size() - 1 would then wrap.
  for (auto n = uniform(1, 4); n > 0 && !text.empty(); --n) {
    const std::size_t at = uniform(0, text.size() - 1);
    const char c = static_cast<char>(uniform(0x20, 0x7e));
    switch (uniform(0, 3)) {
      case 0: text[at] = c; break;
      case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
      case 2: text.erase(at, 1); break;
      default: {
        // Swap one value for a random one of another kind.
        const std::size_t colon = text.find(':', at);
        if (colon == std::string::npos) break;
        // The value is taken to end at the first comma or brace, without regard to nesting or
        // quotes. In "a":[1,2] only "[1" is replaced, which leaves a stray "2]" behind. The colon
        // may also be one inside a timestamp. Both add to the damage wanted here.
        const std::size_t end = text.find_first_of(",}", colon);
        if (end == std::string::npos) break;
        text.replace(colon + 1, end - colon - 1, random_value(2));
      }
    }
  }
  return text;
}

Frame FrameGenerator::next() {
  // `valid_weight_`, when set, replaces the table's weight for Valid alone. The sum and the draw
  // both use this function, so they agree; a value of 0 turns well-formed calls off.
  const auto weight = [&](const Weighted& w) {
    return w.kind == FrameKind::Valid && valid_weight_ ? *valid_weight_ : w.weight;
  };
  unsigned total = 0;
  for (const auto& w : kWeights) total += weight(w);
  auto roll = static_cast<unsigned>(uniform(0, total - 1));
  FrameKind kind = FrameKind::Valid;
  // Walks the table, taking off each weight until the roll falls inside one. A roll of 70 passes
  // Valid (3) and leaves 67, passes Mutated (60) and leaves 7, and lands in Truncated (24). The
  // roll is below the total, so the loop always finds a kind.
  for (const auto& w : kWeights) {
    if (roll < weight(w)) {
      kind = w.kind;
      break;
    }
    roll -= weight(w);
  }
  Frame f;
  f.kind = kind;
  switch (kind) {
    case FrameKind::Valid: f.bytes = valid_call(); break;
    case FrameKind::Mutated: f.bytes = mutate(valid_call()); break;
    case FrameKind::Truncated: {
      std::string call = valid_call();
      // Keeps from zero bytes up to all but the last, so the call is always incomplete and may be
      // empty.
      f.bytes = call.substr(0, uniform(0, call.size() - 1));
      break;
    }
    case FrameKind::Noise:
      for (auto n = uniform(1, 512); n > 0; --n) f.bytes += static_cast<char>(uniform(0x20, 0x7e));
      break;
    case FrameKind::BadUtf8: {
      f.bytes = valid_call();
      const char bad[] = {'\xff', '\xc3', '\x28', '\xed', '\xa0', '\x80'};
      // Takes the last one to six of these bytes. Every such tail ends in a byte that cannot stand
      // there in valid UTF-8, and the call around it is plain ASCII, so the frame is invalid
      // wherever the bytes land. The length is passed because the array has no terminating zero.
      f.bytes.insert(uniform(0, f.bytes.size()), std::string(bad, sizeof bad).substr(uniform(0, 5)));
      break;
    }
    case FrameKind::WrongTypes: f.bytes = std::string(kWrongTypes[uniform(0, kWrongTypes.size() - 1)]); break;
    case FrameKind::HugeNumbers: {
      // The number goes in without quotes and, in the first two shapes, into both numeric fields.
      // The third puts it in place of the message type, and the last in a field that a
      // BootNotification request does not define.
      const std::string n(kHugeNumbers[uniform(0, kHugeNumbers.size() - 1)]);
      switch (uniform(0, 3)) {
        case 0:
          f.bytes = "[2,\"h\",\"StartTransaction\",{\"connectorId\":" + n + ",\"idTag\":\"T\",\"meterStart\":" + n +
                    ",\"timestamp\":\"2026-01-01T10:00:00Z\"}]";
          break;
        case 1:
          f.bytes = "[2,\"h\",\"StopTransaction\",{\"transactionId\":" + n + ",\"meterStop\":" + n +
                    ",\"timestamp\":\"2026-01-01T10:00:00Z\"}]";
          break;
        case 2: f.bytes = "[" + n + ",\"h\",\"Heartbeat\",{}]"; break;
        default:
          f.bytes = "[2,\"h\",\"BootNotification\",{\"interval\":" + n +
                    ",\"chargePointVendor\":\"V\",\"chargePointModel\":\"M\"}]";
      }
      break;
    }
    case FrameKind::DeepNesting: {
      // Depths around the parser's limit, and now and then very far beyond it.
      const std::size_t depth = uniform(0, 9) == 0 ? uniform(10'000, 200'000) : uniform(100, 300);
      const bool objects = uniform(0, 1) == 1;
      std::string head = "[2,\"d\",\"DataTransfer\",{\"vendorId\":\"v\",\"data\":";
      f.bytes = head;
      for (std::size_t i = 0; i < depth; ++i) f.bytes += objects ? "{\"a\":" : "[";
      f.bytes += "1";
      // One in four is left open, so the parser meets the end of input while still at full depth.
      if (uniform(0, 3) != 0) {
        for (std::size_t i = 0; i < depth; ++i) f.bytes += objects ? "}" : "]";
        f.bytes += "}]";
      }
      break;
    }
    case FrameKind::RandomAction:
      f.bytes =
          "[2,\"" + message_id() + "\",\"" +
          (uniform(0, 1) ? std::string(kRandomActions[uniform(0, kRandomActions.size() - 1)]) : random_string(24)) +
          "\"," + random_value(0) + "]";
      break;
    case FrameKind::AnswerTypes: {
      // Half of these answers carry the fixed id "c1" and so repeat it, the other half a fresh
      // one. No request is tracked here, so an answer may match nothing the server asked.
      const std::string id = uniform(0, 1) ? message_id() : "c1";
      switch (uniform(0, 5)) {
        case 0: f.bytes = "[3,\"" + id + "\"," + random_value(1) + "]"; break;
        case 1: f.bytes = "[4,\"" + id + "\",\"GenericError\",\"" + random_string(20) + "\",{}]"; break;
        case 2: f.bytes = "[4,\"" + id + "\"]"; break;
        // The type runs from 0 to 9, so the known types 2, 3 and 4 also turn up, with fields laid
        // out as for a call.
        case 3: f.bytes = "[" + std::to_string(uniform(0, 9)) + ",\"" + id + "\",\"Heartbeat\",{}]"; break;
        case 4: f.bytes = "[]"; break;
        default: f.bytes = "[3]";
      }
      break;
    }
    case FrameKind::Binary:
      f.binary = true;
      // One frame in eight may reach 64 KiB, the others 256 bytes. Zero is allowed, which gives an
      // empty binary frame.
      for (auto n = uniform(0, uniform(0, 7) == 0 ? 65536 : 256); n > 0; --n) {
        f.bytes += static_cast<char>(uniform(0, 255));
      }
      break;
    case FrameKind::NearLimit: f.bytes = near_limit_text(); break;
    case FrameKind::OverLimit: f.bytes = over_limit_text(); break;
    case FrameKind::WideArray: f.bytes = wide_array_text(); break;
    // Carries no bytes; the kind alone tells the caller what to do.
    case FrameKind::Drop: break;
  }
  return f;
}

}  // namespace radu::e2e::faults
