// JSON layer benchmark: typical OCPP frames parsed and read into records, and records
// written into frames. Prints frames per second on one core (one thread); no timed
// assertions. Records are declared here with the json machinery, shaped like the
// OCPP 1.6 and 2.0.1 payloads.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/json.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace bench {

namespace json = radu::json;
using radu::decimal::Decimal;
using radu::time::UtcDateTime;

// --- OCPP 1.6 -------------------------------------------------------------------------

struct BootNotificationRequest {
  std::string charge_point_vendor;
  std::string charge_point_model;
  std::optional<std::string> charge_point_serial_number;
  std::optional<std::string> charge_box_serial_number;
  std::optional<std::string> firmware_version;
  std::optional<std::string> iccid;
  std::optional<std::string> imsi;
  std::optional<std::string> meter_type;
  std::optional<std::string> meter_serial_number;
};
constexpr auto json_describe(json::tag<BootNotificationRequest>) {
  using T = BootNotificationRequest;
  return json::record("BootNotificationRequest",
                      json::member("chargePointVendor", &T::charge_point_vendor),
                      json::member("chargePointModel", &T::charge_point_model),
                      json::member("chargePointSerialNumber", &T::charge_point_serial_number),
                      json::member("chargeBoxSerialNumber", &T::charge_box_serial_number),
                      json::member("firmwareVersion", &T::firmware_version),
                      json::member("iccid", &T::iccid), json::member("imsi", &T::imsi),
                      json::member("meterType", &T::meter_type),
                      json::member("meterSerialNumber", &T::meter_serial_number));
}

enum class RegistrationStatus { Accepted, Pending, Rejected };
constexpr auto json_describe(json::tag<RegistrationStatus>) {
  return json::enumeration<RegistrationStatus>("RegistrationStatus", "Accepted", "Pending", "Rejected");
}

struct BootNotificationResponse {
  UtcDateTime current_time;
  std::int32_t interval{};
  RegistrationStatus status{};
};
constexpr auto json_describe(json::tag<BootNotificationResponse>) {
  using T = BootNotificationResponse;
  return json::record("BootNotificationResponse",
                      json::member<json::DateTime16>("currentTime", &T::current_time),
                      json::member("interval", &T::interval), json::member("status", &T::status));
}

enum class ReadingContext { InterruptionBegin, InterruptionEnd, Other, SampleClock, SamplePeriodic, TransactionBegin, TransactionEnd, Trigger };
constexpr auto json_describe(json::tag<ReadingContext>) {
  return json::enumeration<ReadingContext>("ReadingContext", "Interruption.Begin", "Interruption.End", "Other",
                                           "Sample.Clock", "Sample.Periodic", "Transaction.Begin",
                                           "Transaction.End", "Trigger");
}
enum class ValueFormat { Raw, SignedData };
constexpr auto json_describe(json::tag<ValueFormat>) {
  return json::enumeration<ValueFormat>("ValueFormat", "Raw", "SignedData");
}
enum class Measurand {
  CurrentExport, CurrentImport, CurrentOffered, EnergyActiveExportRegister, EnergyActiveImportRegister,
  EnergyReactiveExportRegister, EnergyReactiveImportRegister, EnergyActiveExportInterval,
  EnergyActiveImportInterval, EnergyReactiveExportInterval, EnergyReactiveImportInterval, Frequency,
  PowerActiveExport, PowerActiveImport, PowerFactor, PowerOffered, PowerReactiveExport,
  PowerReactiveImport, Rpm, SoC, Temperature, Voltage
};
constexpr auto json_describe(json::tag<Measurand>) {
  return json::enumeration<Measurand>(
      "Measurand", "Current.Export", "Current.Import", "Current.Offered", "Energy.Active.Export.Register",
      "Energy.Active.Import.Register", "Energy.Reactive.Export.Register", "Energy.Reactive.Import.Register",
      "Energy.Active.Export.Interval", "Energy.Active.Import.Interval", "Energy.Reactive.Export.Interval",
      "Energy.Reactive.Import.Interval", "Frequency", "Power.Active.Export", "Power.Active.Import",
      "Power.Factor", "Power.Offered", "Power.Reactive.Export", "Power.Reactive.Import", "RPM", "SoC",
      "Temperature", "Voltage");
}
enum class Phase { L1, L2, L3, N, L1N, L2N, L3N, L1L2, L2L3, L3L1 };
constexpr auto json_describe(json::tag<Phase>) {
  return json::enumeration<Phase>("Phase", "L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1");
}
enum class Location { Body, Cable, EV, Inlet, Outlet };
constexpr auto json_describe(json::tag<Location>) {
  return json::enumeration<Location>("Location", "Body", "Cable", "EV", "Inlet", "Outlet");
}
enum class UnitOfMeasure { Wh, kWh, varh, kvarh, W, kW, VA, kVA, var, kvar, A, V, Celsius, Fahrenheit, K, Percent };
constexpr auto json_describe(json::tag<UnitOfMeasure>) {
  using E = UnitOfMeasure;
  return json::enumeration<E>("UnitOfMeasure", "Wh", "kWh", "varh", "kvarh", "W", "kW", "VA", "kVA", "var", "kvar",
                              "A", "V", json::alias(E::Celsius, "Celcius"), "Celsius", "Fahrenheit", "K", "Percent");
}

struct SampledValue {
  std::string value;
  std::optional<ReadingContext> context;
  std::optional<ValueFormat> format;
  std::optional<Measurand> measurand;
  std::optional<Phase> phase;
  std::optional<Location> location;
  std::optional<UnitOfMeasure> unit;
};
constexpr auto json_describe(json::tag<SampledValue>) {
  using T = SampledValue;
  return json::record("SampledValue", json::member("value", &T::value), json::member("context", &T::context),
                      json::member("format", &T::format), json::member("measurand", &T::measurand),
                      json::member("phase", &T::phase), json::member("location", &T::location),
                      json::member("unit", &T::unit));
}
struct MeterValue {
  UtcDateTime timestamp;
  std::vector<SampledValue> sampled_value;
};
constexpr auto json_describe(json::tag<MeterValue>) {
  using T = MeterValue;
  return json::record("MeterValue", json::member<json::DateTime16>("timestamp", &T::timestamp),
                      json::member("sampledValue", &T::sampled_value));
}
struct MeterValuesRequest {
  std::uint32_t connector_id{};
  std::optional<std::int32_t> transaction_id;
  std::vector<MeterValue> meter_value;
};
constexpr auto json_describe(json::tag<MeterValuesRequest>) {
  using T = MeterValuesRequest;
  return json::record("MeterValuesRequest", json::member("connectorId", &T::connector_id),
                      json::member("transactionId", &T::transaction_id),
                      json::member("meterValue", &T::meter_value));
}

// --- OCPP 2.0.1 ------------------------------------------------------------------------

enum class TransactionEventEnumType { Ended, Started, Updated };
constexpr auto json_describe(json::tag<TransactionEventEnumType>) {
  return json::enumeration<TransactionEventEnumType>("TransactionEventEnumType", "Ended", "Started", "Updated");
}
enum class TriggerReasonEnumType { Authorized, CablePluggedIn, ChargingRateChanged, ChargingStateChanged, Deauthorized, EnergyLimitReached, EVCommunicationLost, EVConnectTimeout, MeterValueClock, MeterValuePeriodic, TimeLimitReached, Trigger, UnlockCommand, StopAuthorized, EVDeparted, EVDetected, RemoteStop, RemoteStart, AbnormalCondition, SignedDataReceived, ResetCommand };
constexpr auto json_describe(json::tag<TriggerReasonEnumType>) {
  return json::enumeration<TriggerReasonEnumType>(
      "TriggerReasonEnumType", "Authorized", "CablePluggedIn", "ChargingRateChanged", "ChargingStateChanged",
      "Deauthorized", "EnergyLimitReached", "EVCommunicationLost", "EVConnectTimeout", "MeterValueClock",
      "MeterValuePeriodic", "TimeLimitReached", "Trigger", "UnlockCommand", "StopAuthorized", "EVDeparted",
      "EVDetected", "RemoteStop", "RemoteStart", "AbnormalCondition", "SignedDataReceived", "ResetCommand");
}
enum class ChargingStateEnumType { Charging, EVConnected, SuspendedEV, SuspendedEVSE, Idle };
constexpr auto json_describe(json::tag<ChargingStateEnumType>) {
  return json::enumeration<ChargingStateEnumType>("ChargingStateEnumType", "Charging", "EVConnected",
                                                  "SuspendedEV", "SuspendedEVSE", "Idle");
}
enum class IdTokenEnumType { Central, eMAID, ISO14443, ISO15693, KeyCode, Local, MacAddress, NoAuthorization };
constexpr auto json_describe(json::tag<IdTokenEnumType>) {
  return json::enumeration<IdTokenEnumType>("IdTokenEnumType", "Central", "eMAID", "ISO14443", "ISO15693",
                                            "KeyCode", "Local", "MacAddress", "NoAuthorization");
}

struct TransactionType {
  std::string transaction_id;
  std::optional<ChargingStateEnumType> charging_state;
  std::optional<std::int32_t> time_spent_charging;
  std::optional<std::string> stopped_reason;
  std::optional<std::int32_t> remote_start_id;
};
constexpr auto json_describe(json::tag<TransactionType>) {
  using T = TransactionType;
  return json::record("TransactionType", json::member("transactionId", &T::transaction_id),
                      json::member("chargingState", &T::charging_state),
                      json::member("timeSpentCharging", &T::time_spent_charging),
                      json::member("stoppedReason", &T::stopped_reason),
                      json::member("remoteStartId", &T::remote_start_id));
}
struct IdTokenType {
  std::string id_token;
  IdTokenEnumType type{};
};
constexpr auto json_describe(json::tag<IdTokenType>) {
  using T = IdTokenType;
  return json::record("IdTokenType", json::member("idToken", &T::id_token), json::member("type", &T::type));
}
struct EVSEType {
  std::int32_t id{};
  std::optional<std::int32_t> connector_id;
};
constexpr auto json_describe(json::tag<EVSEType>) {
  using T = EVSEType;
  return json::record("EVSEType", json::member("id", &T::id), json::member("connectorId", &T::connector_id));
}
struct UnitOfMeasureType {
  std::optional<std::string> unit;
  std::optional<std::int32_t> multiplier;
};
constexpr auto json_describe(json::tag<UnitOfMeasureType>) {
  using T = UnitOfMeasureType;
  return json::record("UnitOfMeasureType", json::member("unit", &T::unit), json::member("multiplier", &T::multiplier));
}
struct SampledValueType {
  Decimal value;
  std::optional<ReadingContext> context;
  std::optional<Measurand> measurand;
  std::optional<Phase> phase;
  std::optional<Location> location;
  std::optional<UnitOfMeasureType> unit_of_measure;
};
constexpr auto json_describe(json::tag<SampledValueType>) {
  using T = SampledValueType;
  return json::record("SampledValueType", json::member("value", &T::value), json::member("context", &T::context),
                      json::member("measurand", &T::measurand), json::member("phase", &T::phase),
                      json::member("location", &T::location), json::member("unitOfMeasure", &T::unit_of_measure));
}
struct MeterValueType {
  UtcDateTime timestamp;
  std::vector<SampledValueType> sampled_value;
};
constexpr auto json_describe(json::tag<MeterValueType>) {
  using T = MeterValueType;
  return json::record("MeterValueType", json::member<json::DateTime201>("timestamp", &T::timestamp),
                      json::member("sampledValue", &T::sampled_value));
}
struct TransactionEventRequest {
  TransactionEventEnumType event_type{};
  UtcDateTime timestamp;
  TriggerReasonEnumType trigger_reason{};
  std::int32_t seq_no{};
  std::optional<bool> offline;
  std::optional<std::int32_t> number_of_phases_used;
  std::optional<std::int32_t> cable_max_current;
  std::optional<std::int32_t> reservation_id;
  TransactionType transaction_info;
  std::optional<IdTokenType> id_token;
  std::optional<EVSEType> evse;
  std::optional<std::vector<MeterValueType>> meter_value;
};
constexpr auto json_describe(json::tag<TransactionEventRequest>) {
  using T = TransactionEventRequest;
  return json::record("TransactionEventRequest", json::member("eventType", &T::event_type),
                      json::member<json::DateTime201>("timestamp", &T::timestamp),
                      json::member("triggerReason", &T::trigger_reason), json::member("seqNo", &T::seq_no),
                      json::member("offline", &T::offline),
                      json::member("numberOfPhasesUsed", &T::number_of_phases_used),
                      json::member("cableMaxCurrent", &T::cable_max_current),
                      json::member("reservationId", &T::reservation_id),
                      json::member("transactionInfo", &T::transaction_info), json::member("idToken", &T::id_token),
                      json::member("evse", &T::evse), json::member("meterValue", &T::meter_value));
}

// --- frames ----------------------------------------------------------------------------------

const std::string kBoot =
    R"([2,"boot-19223201","BootNotification",{"chargePointVendor":"Kovalta","chargePointModel":"KV-22-AC",)"
    R"("chargePointSerialNumber":"KV22-0001-2024","chargeBoxSerialNumber":"CB-0001","firmwareVersion":"1.4.7",)"
    R"("iccid":"8999701234567890123","imsi":"250991234567890","meterType":"ABB B23","meterSerialNumber":"M-778812"}])";

std::string meter_values_frame() {
  static const char* const measurands[] = {
      "Energy.Active.Import.Register", "Power.Active.Import", "Current.Import", "Current.Import", "Current.Import",
      "Voltage", "Voltage", "Voltage", "SoC", "Temperature"};
  static const char* const phases[] = {nullptr, nullptr, "L1", "L2", "L3", "L1-N", "L2-N", "L3-N", nullptr, nullptr};
  static const char* const units[] = {"Wh", "W", "A", "A", "A", "V", "V", "V", "Percent", "Celsius"};
  static const char* const values[] = {"1234567.8", "7350.0", "15.97", "16.02", "15.88", "229.6", "230.1", "231.0", "57", "31.5"};
  std::string s = R"([2,"mv-482","MeterValues",{"connectorId":1,"transactionId":4711,"meterValue":[{"timestamp":"2024-05-01T10:15:00.000Z","sampledValue":[)";
  for (int i = 0; i < 10; ++i) {
    if (i) s += ',';
    s += R"({"value":")";
    s += values[i];
    s += R"(","context":"Sample.Periodic","format":"Raw","measurand":")";
    s += measurands[i];
    s += '"';
    if (phases[i]) s += std::string(R"(,"phase":")") + phases[i] + '"';
    s += R"(,"location":"Outlet","unit":")";
    s += units[i];
    s += "\"}";
  }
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
inline void sink(std::size_t x) { g_sink = g_sink + x; }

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

template <class Record>
Record read_frame(const std::string& text) {
  auto frame = radu::types::OcppFrame::parse(text);
  if (!frame || !frame->if_call()) {
    std::fprintf(stderr, "frame does not parse: %s\n", frame ? "not a call" : frame.error().to_string().c_str());
    std::exit(1);
  }
  auto rec = json::from_json<Record>(std::move(frame->if_call()->payload));
  if (!rec) {
    std::fprintf(stderr, "payload does not read: %s\n", rec.error().message().c_str());
    std::exit(1);
  }
  return std::move(*rec);
}

template <class Record>
void run(const char* name, const std::string& text) {
  Record sample = read_frame<Record>(text);
  std::string via_value =
      radu::types::OcppFrame(radu::types::Call{"id-1", name, json::to_json(sample)}).to_json();
  std::string direct = radu::types::call_text("id-1", name, sample);
  if (via_value != direct) {
    std::fprintf(stderr, "%s: writers disagree\n%s\n%s\n", name, via_value.c_str(), direct.c_str());
    std::exit(1);
  }

  double parse_only = per_second([&] {
    auto f = radu::types::OcppFrame::parse(text);
    sink(f->unique_id().size());
  });
  double parse_read = per_second([&] {
    Record r = read_frame<Record>(text);
    sink(sizeof r);
  });
  std::string out;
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

void run_boot_reply() {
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
  std::printf("%-18s %5zu bytes  %50s write(value) %9.0f/s  write(direct) %9.0f/s\n", "BootNotification.conf",
              radu::types::call_result_text("boot-19223201", reply).size(), "", write_value, write_direct);
}

}  // namespace bench

int main() {
  std::printf("JSON layer: frames per second on one core (single thread)\n");
  bench::run<bench::BootNotificationRequest>("BootNotification", bench::kBoot);
  bench::run<bench::MeterValuesRequest>("MeterValues", bench::meter_values_frame());
  bench::run<bench::TransactionEventRequest>("TransactionEvent", bench::kTransactionEvent);
  bench::run_boot_reply();
  return bench::g_sink == 0 ? 1 : 0;
}
