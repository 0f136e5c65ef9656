// JSON layer benchmark: typical OCPP frames parsed and read into records, and records
// written into frames. Prints frames per second on one core (one thread); no timed
// assertions. The records are the server's own OCPP 1.6 and 2.0.1 payload records.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v16/v16.hpp"
#include "ocpp_types/v201/transactions.hpp"
#include "shared/json/json.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace bench {

namespace json = radu::json;
using radu::time::UtcDateTime;

// The payload records of the server itself.
using BootNotificationRequest = radu::ocpp_v16::BootNotificationRequest;
using BootNotificationResponse = radu::ocpp_v16::BootNotificationResponse;
using MeterValuesRequest = radu::ocpp_v16::MeterValuesRequest;
using TransactionEventRequest = radu::ocpp_v201::TransactionEventRequest;
using radu::ocpp_v16::RegistrationStatus;

// --- frames ----------------------------------------------------------------------------------

const std::string kBoot =
    R"([2,"boot-19223201","BootNotification",{"chargePointVendor":"Kovalta","chargePointModel":"KV-22-AC",)"
    R"("chargePointSerialNumber":"KV22-0001-2024","chargeBoxSerialNumber":"CB-0001","firmwareVersion":"1.4.7",)"
    R"("iccid":"8999701234567890123","imsi":"250991234567890","meterType":"ABB B23","meterSerialNumber":"M-778812"}])";

// Builds a call with ten samples from four parallel arrays. Entry i of each array describes the
// same sample, so the arrays and the loop bound of 10 have to change together. For i = 2 they give
// the value 15.97 of Current.Import on phase L1 in A.
std::string meter_values_frame() {
  static const char* const measurands[] = {"Energy.Active.Import.Register",
                                           "Power.Active.Import",
                                           "Current.Import",
                                           "Current.Import",
                                           "Current.Import",
                                           "Voltage",
                                           "Voltage",
                                           "Voltage",
                                           "SoC",
                                           "Temperature"};
  static const char* const phases[] = {nullptr, nullptr, "L1", "L2", "L3", "L1-N", "L2-N", "L3-N", nullptr, nullptr};
  static const char* const units[] = {"Wh", "W", "A", "A", "A", "V", "V", "V", "Percent", "Celsius"};
  static const char* const values[] = {"1234567.8", "7350.0", "15.97", "16.02", "15.88",
                                       "229.6",     "230.1",  "231.0", "57",    "31.5"};
  std::string s =
      R"([2,"mv-482","MeterValues",{"connectorId":1,"transactionId":4711,"meterValue":[{"timestamp":"2024-05-01T10:15:00.000Z","sampledValue":[)";
  for (int i = 0; i < 10; ++i) {
    // Puts the comma before every sample but the first, so none trails the last one, which JSON
    // would not allow.
    if (i) s += ',';
    s += R"({"value":")";
    s += values[i];
    s += R"(","context":"Sample.Periodic","format":"Raw","measurand":")";
    s += measurands[i];
    s += '"';
    // A null phase leaves the member out instead of writing an empty one. The std::string has to
    // come first, because two character pointers cannot be added.
    if (phases[i]) s += std::string(R"(,"phase":")") + phases[i] + '"';
    s += R"(,"location":"Outlet","unit":")";
    s += units[i];
    s += "\"}";
  }
  // Closes, from the inside out, the sampledValue array, its meterValue entry, the meterValue
  // array, the payload object and the frame array.
  s += "]}]}]";
  return s;
}

const std::string kTransactionEvent =
    R"([2,"te-90210","TransactionEvent",{"eventType":"Updated","timestamp":"2024-05-01T10:15:00.000Z",)"
    R"("triggerReason":"MeterValuePeriodic","seqNo":17,"offline":false,"numberOfPhasesUsed":3,)"
    R"("transactionInfo":{"transactionId":"f3c1d2a4-1b2c-4d5e-8f90-123456789abc","chargingState":"Charging",)"
    R"("timeSpentCharging":900},"idToken":{"idToken":"04A1B2C3D4E5F6","type":"ISO14443"},"evse":{"id":1,"connectorId":1},)"
    R"("meterValue":[{"timestamp":"2024-05-01T10:15:00.000Z","sampledValue":[)"
    R"({"value":1234.567,"context":"Sample.Periodic","measurand":"Energy.Active.Import.Register","location":"Outlet","unitOfMeasure":{"unit":"kWh"}},)"
    R"({"value":22.08,"context":"Sample.Periodic","measurand":"Power.Active.Import","unitOfMeasure":{"unit":"kW"}},)"
    R"({"value":31.9,"context":"Sample.Periodic","measurand":"Current.Import","phase":"L1","unitOfMeasure":{"unit":"A"}}]}]}])";

// --- measuring ---------------------------------------------------------------------------------

volatile std::size_t g_sink = 0;
// The volatile sum keeps the measured work from being optimized away, and main reads it for the
// exit status.
inline void sink(std::size_t x) { g_sink = g_sink + x; }

// Returns calls per second of `f`. The clock is read once per batch of 5000 calls, so its cost
// hardly weighs on short operations. The last batch may run past the limit, but its calls and its
// time both count: 2,000,000 calls in 0.8 s give 2,500,000 per second.
template <class F>
double per_second(F&& f) {
  using clock = std::chrono::steady_clock;
  // Warm up, then run batches until at least 0.7 s have passed.
  for (int i = 0; i < 2000; ++i) f();
  std::size_t n = 0;
  auto start = clock::now();
  auto end = start;
  do {
    for (int i = 0; i < 5000; ++i) f();
    n += 5000;
    end = clock::now();
  } while (end - start < std::chrono::milliseconds(700));
  return static_cast<double>(n) / std::chrono::duration<double>(end - start).count();
}

// Takes a frame's text through both stages, text to frame and payload to record. Any failure ends
// the process with status 1, so a caller that gets a record back knows that the text is a call
// whose payload fits `Record`.
template <class Record>
Record read_frame(const std::string& text) {
  auto frame = radu::types::OcppFrame::parse(text);
  if (!frame || !frame->if_call()) {
    std::fprintf(stderr, "frame does not parse: %s\n", frame ? "not a call" : frame.error().to_string().c_str());
    std::exit(1);
  }
  // The payload is moved out of the frame, which is local to this function and not used for
  // anything else afterwards.
  auto rec = json::from_json<Record>(std::move(frame->if_call()->payload));
  if (!rec) {
    std::fprintf(stderr, "payload does not read: %s\n", rec.error().message().c_str());
    std::exit(1);
  }
  // `rec` is the wrapper and not the record, so without the explicit move the record would be
  // copied, and that copy would count in the parse+read figure.
  return std::move(*rec);
}

// Measures one kind of call in both directions. `name` serves as the action of the written frames
// and as the label of the printed line; it is not compared with the action inside `text`, so the
// caller has to pair them correctly.
template <class Record>
void run(const char* name, const std::string& text) {
  Record sample = read_frame<Record>(text);
  // The same record is written along two paths, once through a JSON value and once from the record
  // itself. The texts must match byte for byte before anything is timed, since comparing the speed
  // of writers with different output would mean nothing.
  std::string via_value = radu::types::OcppFrame(radu::types::Call{"id-1", name, json::to_json(sample)}).to_json();
  std::string direct = radu::types::call_text("id-1", name, sample);
  if (via_value != direct) {
    std::fprintf(stderr, "%s: writers disagree\n%s\n%s\n", name, via_value.c_str(), direct.c_str());
    std::exit(1);
  }

  // The result is used without a check because read_frame has already accepted the same text
  // above.
  double parse_only = per_second([&] {
    auto f = radu::types::OcppFrame::parse(text);
    sink(f->unique_id().size());
  });
  // Parses the text again on every call, so this figure includes the parse-only work. Rates of
  // 500,000 and 200,000 per second mean 2 and 5 microseconds, which leaves 3 for reading the
  // payload into the record.
  double parse_read = per_second([&] {
    Record r = read_frame<Record>(text);
    sink(sizeof r);
  });
  // One string serves all calls. Clearing it normally keeps its capacity, so after the warm-up the
  // figures show writing and not the growth of the output buffer.
  std::string out;
  // Converting the record to a JSON value happens inside the timed call, because it is part of the
  // price of this path.
  double write_value = per_second([&] {
    out.clear();
    radu::types::OcppFrame(radu::types::Call{"id-1", name, json::to_json(sample)}).write_json(out);
    sink(out.size());
  });
  double write_direct = per_second([&] {
    out.clear();
    radu::types::write_call(out, "id-1", name, sample);
    sink(out.size());
  });
  std::printf("%-18s %5zu bytes  parse %9.0f/s  parse+read %9.0f/s  write(value) %9.0f/s  write(direct) %9.0f/s\n",
              name, text.size(), parse_only, parse_read, write_value, write_direct);
}

// Measures only the two writers, for a reply whose record is built here and not read from a text.
// Unlike run(), it does not compare their outputs.
void run_boot_reply() {
  // The time is 2024-05-01T10:15:00.120Z, so the writers also have a fraction of a second to
  // handle.
  BootNotificationResponse reply{UtcDateTime::from_unix(1714558500, 120'000'000), 300, RegistrationStatus::Accepted};
  std::string out;
  double write_value = per_second([&] {
    out.clear();
    radu::types::OcppFrame(radu::types::CallResult{"boot-19223201", json::to_json(reply)}).write_json(out);
    sink(out.size());
  });
  double write_direct = per_second([&] {
    out.clear();
    radu::types::write_call_result(out, "boot-19223201", reply);
    sink(out.size());
  });
  // The empty string padded to 50 columns stands where run() prints its parse figures. The size is
  // that of the written reply, as there is no input text.
  std::printf("%-18s %5zu bytes  %50s write(value) %9.0f/s  write(direct) %9.0f/s\n", "BootNotification.conf",
              radu::types::call_result_text("boot-19223201", reply).size(), "", write_value, write_direct);
}

}  // namespace bench

// The template argument picks the record that the payload is read into, so it has to fit the frame
// passed with it. A mismatch that the reader refuses ends the program in read_frame, before that
// frame is timed.
int main() {
  std::printf("JSON layer: frames per second on one core (single thread)\n");
  bench::run<bench::BootNotificationRequest>("BootNotification", bench::kBoot);
  bench::run<bench::MeterValuesRequest>("MeterValues", bench::meter_values_frame());
  bench::run<bench::TransactionEventRequest>("TransactionEvent", bench::kTransactionEvent);
  bench::run_boot_reply();
  // Using the sum in the exit status gives the collected sizes a visible effect.
  return bench::g_sink == 0 ? 1 : 0;
}
