// The C++ half of the OCPP 1.6 schema conformance test.
//
//   conformance_v16 write DIR   writes a sample of every request and reply the central
//                               system writes, as DIR/<Action>.<req|conf>.<variant>.json,
//                               each once with every optional member present and once
//                               with the optional members absent
//   conformance_v16 read DIR    reads every DIR/<Action>.req.<variant>.json (examples of
//                               the calls charge points send) with its record's reader
//
// "write" also puts DIR/enumerations.json: every enumeration's accepted names with
// the schema member that carries it, which validate.js compares with the schema's
// value set. validate.js then checks both sets of files against the published schemas. Exit
// status 0 when everything was written or read, 1 otherwise (failures on stderr).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ocpp_types/v16/v16.hpp"
#include "shared/json/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = radu::json;
using namespace radu::ocpp_v16;
using radu::decimal::Decimal;
using radu::time::UtcDateTime;

UtcDateTime utc(int y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                std::uint32_t nanos = 0) {
  return *UtcDateTime::from_civil(y, mo, d, h, mi, s, nanos);
}
Decimal dec(std::string_view text) { return *Decimal::parse(text); }

struct Sample {
  std::string file;
  std::string text;
};

class Samples {
 public:
  template <class T>
  void add(std::string_view action, std::string_view dir, std::string_view variant, const T& v) {
    std::string file(action);
    file += '.';
    file += dir;
    file += '.';
    file += variant;
    file += ".json";
    samples_.push_back({std::move(file), json::to_text(v)});
  }
  [[nodiscard]] const std::vector<Sample>& all() const { return samples_; }

 private:
  std::vector<Sample> samples_;
};

ChargingProfile full_profile() {
  return ChargingProfile{
      .charging_profile_id = 7,
      .transaction_id = 42,
      .stack_level = 1,
      .charging_profile_purpose = ChargingProfilePurposeType::TxProfile,
      .charging_profile_kind = ChargingProfileKindType::Recurring,
      .recurrency_kind = RecurrencyKindType::Weekly,
      .valid_from = utc(2024, 5, 1),
      .valid_to = utc(2024, 6, 1, 12, 30, 0, 250'000'000),
      .charging_schedule =
          ChargingSchedule{
              .duration = 86400,
              .start_schedule = utc(2024, 5, 1, 6),
              .charging_rate_unit = ChargingRateUnitType::A,
              .charging_schedule_period = {{0, dec("16.0"), 3}, {3600, dec("32"), std::nullopt}, {7200, dec("6.5"), 1}},
              .min_charging_rate = dec("6.0"),
          },
  };
}

ChargingProfile minimal_profile() {
  return ChargingProfile{
      .charging_profile_id = 1,
      .stack_level = 0,
      .charging_profile_purpose = ChargingProfilePurposeType::ChargePointMaxProfile,
      .charging_profile_kind = ChargingProfileKindType::Absolute,
      .charging_schedule = ChargingSchedule{.charging_rate_unit = ChargingRateUnitType::W,
                                            .charging_schedule_period = {{0, dec("11000"), std::nullopt}}},
  };
}

Samples written_samples() {
  Samples s;
  const IdTagInfo info{utc(2024, 12, 31, 23, 59, 59, 1'500), "PARENT-1", AuthorizationStatus::Accepted};
  const IdTagInfo bare{.status = AuthorizationStatus::ConcurrentTx};

  // Replies to the calls of charge points.
  s.add("Authorize", "conf", "full", AuthorizeResponse{info});
  s.add("Authorize", "conf", "minimal", AuthorizeResponse{bare});
  s.add("BootNotification", "conf", "accepted",
        BootNotificationResponse{utc(2024, 5, 1, 10, 0, 0, 123'000'000), 300, RegistrationStatus::Accepted});
  s.add("BootNotification", "conf", "pending",
        BootNotificationResponse{utc(2024, 5, 1, 10), 0, RegistrationStatus::Pending});
  s.add("DataTransfer", "conf", "full", DataTransferResponse{DataTransferStatus::Accepted, R"({"k":"v"})"});
  s.add("DataTransfer", "conf", "minimal", DataTransferResponse{.status = DataTransferStatus::UnknownVendorId});
  s.add("DiagnosticsStatusNotification", "conf", "empty", DiagnosticsStatusNotificationResponse{});
  s.add("FirmwareStatusNotification", "conf", "empty", FirmwareStatusNotificationResponse{});
  s.add("Heartbeat", "conf", "full", HeartbeatResponse{utc(2024, 5, 1, 10, 0, 0, 1)});
  s.add("MeterValues", "conf", "empty", MeterValuesResponse{});
  s.add("StartTransaction", "conf", "full", StartTransactionResponse{info, 2147483647});
  s.add("StartTransaction", "conf", "minimal", StartTransactionResponse{bare, -1});
  s.add("StatusNotification", "conf", "empty", StatusNotificationResponse{});
  s.add("StopTransaction", "conf", "full", StopTransactionResponse{info});
  s.add("StopTransaction", "conf", "minimal", StopTransactionResponse{bare});
  s.add("StopTransaction", "conf", "empty", StopTransactionResponse{});

  // Requests of the central system's own calls.
  s.add("CancelReservation", "req", "full", CancelReservationRequest{12});
  s.add("ChangeAvailability", "req", "full", ChangeAvailabilityRequest{0, AvailabilityType::Operative});
  s.add("ChangeAvailability", "req", "inoperative", ChangeAvailabilityRequest{2, AvailabilityType::Inoperative});
  s.add("ChangeConfiguration", "req", "full", ChangeConfigurationRequest{"HeartbeatInterval", "300"});
  s.add("ClearCache", "req", "empty", ClearCacheRequest{});
  s.add("ClearChargingProfile", "req", "full",
        ClearChargingProfileRequest{3, 1, ChargingProfilePurposeType::TxDefaultProfile, 0});
  s.add("ClearChargingProfile", "req", "empty", ClearChargingProfileRequest{});
  s.add("DataTransfer", "req", "full", DataTransferRequest{"com.example", "SetPrice", R"({"price":0.25})"});
  s.add("DataTransfer", "req", "minimal", DataTransferRequest{.vendor_id = "com.example"});
  s.add("GetCompositeSchedule", "req", "full", GetCompositeScheduleRequest{1, 3600, ChargingRateUnitType::W});
  s.add("GetCompositeSchedule", "req", "minimal", GetCompositeScheduleRequest{.connector_id = 0, .duration = 60});
  s.add("GetConfiguration", "req", "full",
        GetConfigurationRequest{std::vector<std::string>{"HeartbeatInterval", "MeterValueSampleInterval"}});
  s.add("GetConfiguration", "req", "emptylist", GetConfigurationRequest{std::vector<std::string>{}});
  s.add("GetConfiguration", "req", "empty", GetConfigurationRequest{});
  s.add("GetDiagnostics", "req", "full",
        GetDiagnosticsRequest{"ftp://diag.example/upload", 3, 60, utc(2024, 5, 1, 10, 0, 0, 500'000'000),
                              utc(2024, 5, 2, 10, 0, 0, 1'000)});
  s.add("GetDiagnostics", "req", "minimal", GetDiagnosticsRequest{.location = "ftp://diag.example/upload"});
  s.add("GetLocalListVersion", "req", "empty", GetLocalListVersionRequest{});
  s.add("RemoteStartTransaction", "req", "full", RemoteStartTransactionRequest{1, "TAG-1", full_profile()});
  s.add("RemoteStartTransaction", "req", "minimal", RemoteStartTransactionRequest{.id_tag = "TAG-1"});
  s.add("RemoteStopTransaction", "req", "full", RemoteStopTransactionRequest{42});
  s.add("ReserveNow", "req", "full", ReserveNowRequest{1, utc(2024, 5, 1, 12), "TAG-1", "PARENT-1", 5});
  s.add(
      "ReserveNow", "req", "minimal",
      ReserveNowRequest{.connector_id = 0, .expiry_date = utc(2024, 5, 1, 12), .id_tag = "TAG-1", .reservation_id = 5});
  s.add("Reset", "req", "hard", ResetRequest{ResetRequestStatus::Hard});
  s.add("Reset", "req", "soft", ResetRequest{ResetRequestStatus::Soft});
  s.add(
      "SendLocalList", "req", "full",
      SendLocalListRequest{2, std::vector<AuthorizationData>{{"TAG-1", info}, {"TAG-2", bare}, {"TAG-3", std::nullopt}},
                           UpdateType::Differential});
  s.add("SendLocalList", "req", "minimal", SendLocalListRequest{.list_version = 1, .update_type = UpdateType::Full});
  s.add("SetChargingProfile", "req", "full", SetChargingProfileRequest{1, full_profile()});
  s.add("SetChargingProfile", "req", "minimal", SetChargingProfileRequest{0, minimal_profile()});
  s.add("TriggerMessage", "req", "full", TriggerMessageRequest{MessageTrigger::MeterValues, 1});
  s.add("TriggerMessage", "req", "minimal",
        TriggerMessageRequest{.requested_message = MessageTrigger::BootNotification});
  s.add("UnlockConnector", "req", "full", UnlockConnectorRequest{1});
  s.add("UpdateFirmware", "req", "full", UpdateFirmwareRequest{"https://fw.example/1.2.bin", 2, utc(2024, 5, 1), 30});
  s.add("UpdateFirmware", "req", "minimal",
        UpdateFirmwareRequest{.location = "https://fw.example/1.2.bin", .retrieve_date = utc(2024, 5, 1)});
  return s;
}

// Each enumeration with one schema member whose value set it must equal.
struct EnumSample {
  std::string_view schema;  // "<Action>.<req|conf>"
  std::string_view path;    // member names from the payload's root, "/"-separated
  std::string_view name;
  std::span<const std::string_view> names;
};

template <class E>
EnumSample enum_sample(std::string_view schema, std::string_view path) {
  return {schema, path, json::EnumInfo<E>::desc.name, json::value_names<E>()};
}

std::vector<EnumSample> enum_samples() {
  return {
      enum_sample<AvailabilityStatus>("ChangeAvailability.conf", "status"),
      enum_sample<CancelReservationStatus>("CancelReservation.conf", "status"),
      enum_sample<ChargePointErrorCode>("StatusNotification.req", "errorCode"),
      enum_sample<ChargePointStatus>("StatusNotification.req", "status"),
      enum_sample<ChargingProfileStatus>("SetChargingProfile.conf", "status"),
      enum_sample<ClearCacheStatus>("ClearCache.conf", "status"),
      enum_sample<ClearChargingProfileStatus>("ClearChargingProfile.conf", "status"),
      enum_sample<ConfigurationStatus>("ChangeConfiguration.conf", "status"),
      enum_sample<DiagnosticsStatus>("DiagnosticsStatusNotification.req", "status"),
      enum_sample<FirmwareStatus>("FirmwareStatusNotification.req", "status"),
      enum_sample<GetCompositeScheduleStatus>("GetCompositeSchedule.conf", "status"),
      enum_sample<Location>("MeterValues.req", "meterValue/sampledValue/location"),
      enum_sample<Measurand>("MeterValues.req", "meterValue/sampledValue/measurand"),
      enum_sample<Phase>("MeterValues.req", "meterValue/sampledValue/phase"),
      enum_sample<ReadingContext>("MeterValues.req", "meterValue/sampledValue/context"),
      enum_sample<Reason>("StopTransaction.req", "reason"),
      enum_sample<RemoteStartStopStatus>("RemoteStartTransaction.conf", "status"),
      enum_sample<RemoteStartStopStatus>("RemoteStopTransaction.conf", "status"),
      enum_sample<ReservationStatus>("ReserveNow.conf", "status"),
      enum_sample<ResetResponseStatus>("Reset.conf", "status"),
      enum_sample<TriggerMessageStatus>("TriggerMessage.conf", "status"),
      enum_sample<UnitOfMeasure>("MeterValues.req", "meterValue/sampledValue/unit"),
      enum_sample<UnitOfMeasure>("StopTransaction.req", "transactionData/sampledValue/unit"),
      enum_sample<UnlockStatus>("UnlockConnector.conf", "status"),
      enum_sample<UpdateStatus>("SendLocalList.conf", "status"),
      enum_sample<ValueFormat>("MeterValues.req", "meterValue/sampledValue/format"),
      enum_sample<ChargingProfileKindType>("SetChargingProfile.req", "csChargingProfiles/chargingProfileKind"),
      enum_sample<ChargingProfilePurposeType>("SetChargingProfile.req", "csChargingProfiles/chargingProfilePurpose"),
      enum_sample<ChargingProfilePurposeType>("ClearChargingProfile.req", "chargingProfilePurpose"),
      enum_sample<ChargingRateUnitType>("SetChargingProfile.req",
                                        "csChargingProfiles/chargingSchedule/chargingRateUnit"),
      enum_sample<ChargingRateUnitType>("GetCompositeSchedule.req", "chargingRateUnit"),
      enum_sample<DataTransferStatus>("DataTransfer.conf", "status"),
      enum_sample<RecurrencyKindType>("SetChargingProfile.req", "csChargingProfiles/recurrencyKind"),
      enum_sample<AuthorizationStatus>("Authorize.conf", "idTagInfo/status"),
      enum_sample<AuthorizationStatus>("SendLocalList.req", "localAuthorizationList/idTagInfo/status"),
      enum_sample<AvailabilityType>("ChangeAvailability.req", "type"),
      enum_sample<MessageTrigger>("TriggerMessage.req", "requestedMessage"),
      enum_sample<RegistrationStatus>("BootNotification.conf", "status"),
      enum_sample<ResetRequestStatus>("Reset.req", "type"),
      enum_sample<UpdateType>("SendLocalList.req", "updateType"),
  };
}

std::string enumerations_text() {
  json::Array list;
  for (const EnumSample& e : enum_samples()) {
    json::Array names;
    for (std::string_view n : e.names) names.emplace_back(std::string(n));
    json::Object o;
    o.insert_or_assign("enumeration", json::Value(std::string(e.name)));
    o.insert_or_assign("schema", json::Value(std::string(e.schema)));
    o.insert_or_assign("path", json::Value(std::string(e.path)));
    o.insert_or_assign("names", json::Value(std::move(names)));
    list.emplace_back(std::move(o));
  }
  return json::to_string(json::Value(std::move(list)));
}

using Reader = std::function<std::optional<std::string>(std::string_view)>;

template <class T>
Reader reader() {
  return [](std::string_view text) -> std::optional<std::string> {
    auto r = json::from_json_text<T>(text);
    if (r) return std::nullopt;
    return r.error().message();
  };
}

// The calls charge points send that have a payload record.
const std::map<std::string, Reader, std::less<>>& request_readers() {
  static const std::map<std::string, Reader, std::less<>> readers = {
      {"Authorize", reader<AuthorizeRequest>()},
      {"BootNotification", reader<BootNotificationRequest>()},
      {"DataTransfer", reader<DataTransferRequest>()},
      {"DiagnosticsStatusNotification", reader<DiagnosticsStatusNotificationRequest>()},
      {"FirmwareStatusNotification", reader<FirmwareStatusNotificationRequest>()},
      {"MeterValues", reader<MeterValuesRequest>()},
      {"SecurityEventNotification", reader<SecurityEventNotificationRequest>()},
      {"StartTransaction", reader<StartTransactionRequest>()},
      {"StatusNotification", reader<StatusNotificationRequest>()},
      {"StopTransaction", reader<StopTransactionRequest>()},
  };
  return readers;
}

int write_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << "cannot create " << dir << ": " << ec.message() << '\n';
    return 1;
  }
  int failures = 0;
  const Samples samples = written_samples();
  for (const Sample& s : samples.all()) {
    std::ofstream out(dir / s.file, std::ios::binary | std::ios::trunc);
    out << s.text;
    if (!out) {
      std::cerr << "cannot write " << (dir / s.file) << '\n';
      ++failures;
    }
  }
  {
    std::ofstream out(dir / "enumerations.json", std::ios::binary | std::ios::trunc);
    out << enumerations_text();
    if (!out) {
      std::cerr << "cannot write " << (dir / "enumerations.json") << '\n';
      ++failures;
    }
  }
  std::cout << "wrote " << samples.all().size() << " payloads to " << dir.string() << '\n';
  return failures == 0 ? 0 : 1;
}

int read_all(const fs::path& dir) {
  std::map<std::string, int, std::less<>> read_per_action;
  int failures = 0;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir, ec)) files.push_back(entry.path());
  if (ec) {
    std::cerr << "cannot list " << dir << ": " << ec.message() << '\n';
    return 1;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    const auto dot = name.find('.');
    if (dot == std::string::npos || name.compare(dot, 5, ".req.") != 0) continue;
    const std::string action = name.substr(0, dot);
    auto it = request_readers().find(action);
    if (it == request_readers().end()) {
      std::cerr << name << ": no reader for the action " << action << '\n';
      ++failures;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (auto err = it->second(text.str())) {
      std::cerr << name << ": " << *err << '\n';
      ++failures;
    } else {
      ++read_per_action[action];
    }
  }
  for (const auto& [action, read] : request_readers()) {
    if (!read_per_action.contains(action)) {
      std::cerr << "no example of " << action << " was read\n";
      ++failures;
    }
  }
  std::size_t total = 0;
  for (const auto& [action, n] : read_per_action) total += static_cast<std::size_t>(n);
  std::cout << "read " << total << " charge point examples, " << failures << " failures\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: conformance_v16 write|read DIR\n";
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "write") return write_all(argv[2]);
  if (mode == "read") return read_all(argv[2]);
  std::cerr << "unknown mode " << mode << '\n';
  return 2;
}
