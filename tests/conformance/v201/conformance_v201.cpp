// The C++ side of the OCPP 2.0.1 schema conformance test.
//
//   conformance_v201 write DIR   writes every request and reply the central system sends,
//                                one file per sample: DIR/<Action>.<req|conf>.<variant>.json;
//                                each text must read back into a record with the same text
//   conformance_v201 read DIR    reads every file of DIR named <Action>.<req|conf>...json
//                                with the record reader of that action and direction; every
//                                station request and every reply the system reads must have
//                                at least one file
// Exit status 0 when everything was written or read, 1 otherwise (the failures on stderr).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ocpp_types/v201/records.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = radu::json;
namespace time = radu::time;
namespace decimal = radu::decimal;
using namespace radu::ocpp_v201;

time::UtcDateTime at(unsigned hour, unsigned minute, std::uint32_t nanos = 0) {
  return time::UtcDateTime::from_civil(2024, 5, 1, hour, minute, 0, nanos).value();
}
decimal::Decimal dec(std::string_view text) { return decimal::Decimal::parse(text).value(); }

// --- writing ----------------------------------------------------------------------------

struct Writer {
  fs::path dir;
  int failures = 0;
  int written = 0;

  // Writes the record and reads the text back: the record read must write the same text.
  template <class T>
  void put(std::string_view file, const T& record) {
    const std::string text = json::to_text(record);
    auto back = json::from_json_text<T>(text);
    if (!back || json::to_text(*back) != text) {
      std::fprintf(stderr, "%.*s: written text does not read back: %s\n", static_cast<int>(file.size()), file.data(),
                   text.c_str());
      ++failures;
    }
    std::ofstream out(dir / (std::string(file) + ".json"));
    out << text << '\n';
    if (!out) {
      std::fprintf(stderr, "cannot write %.*s\n", static_cast<int>(file.size()), file.data());
      ++failures;
    }
    ++written;
  }
};

IdTokenType token(std::string id = "04A2B3C4D5E6F7") {
  return IdTokenType{
      .id_token = std::move(id),
      .type = IdTokenEnumType::ISO14443,
      .additional_info = std::vector<AdditionalInfoType>{{.additional_id_token = "EXTRA", .type = "Custom"}}};
}

ComponentType component() {
  return ComponentType{.name = "EVSE", .instance = "Main", .evse = EVSEType{.id = 1, .connector_id = 1}};
}
VariableType variable() { return VariableType{.name = "Power", .instance = "Max"}; }
StatusInfoType status_info() { return StatusInfoType{.reason_code = "Busy", .additional_info = "retry"}; }

IdTokenInfoType token_info() {
  return IdTokenInfoType{.status = AuthorizationStatusEnumType::Accepted,
                         .cache_expiry_date_time = at(12, 0, 123'456'789),
                         .charging_priority = 5,
                         .language1 = "en",
                         .evse_id = std::vector<std::int32_t>{1, 2},
                         .language2 = "de",
                         .group_id_token = IdTokenType{.id_token = "GROUP1", .type = IdTokenEnumType::Central},
                         .personal_message = MessageContentType{
                             .format = MessageFormatEnumType::UTF8, .language = "en", .content = "Welcome"}};
}

ChargingProfileType profile() {
  SalesTariffType tariff{.id = 1,
                         .sales_tariff_description = "Night",
                         .num_e_price_levels = 2,
                         .sales_tariff_entry = {SalesTariffEntryType{
                             .e_price_level = 1,
                             .relative_time_interval = {.start = 0, .duration = 3600},
                             .consumption_cost = std::vector<ConsumptionCostType>{
                                 {.start_value = 0,
                                  .cost = {CostType{.cost_kind = CostKindEnumType::RenewableGenerationPercentage,
                                                    .amount = 40,
                                                    .amount_multiplier = -1}}}}}}};
  return ChargingProfileType{
      .id = 10,
      .stack_level = 1,
      .charging_profile_purpose = ChargingProfilePurposeEnumType::TxProfile,
      .charging_profile_kind = ChargingProfileKindEnumType::Recurring,
      .recurrency_kind = RecurrencyKindEnumType::Daily,
      .valid_from = at(0, 0),
      .valid_to = at(23, 59, 999'000'000),
      .transaction_id = "TX-1",
      .charging_schedule = {ChargingScheduleType{
          .id = 1,
          .start_schedule = at(10, 0),
          .duration = 86400,
          .charging_rate_unit = ChargingRateUnitEnumType::A,
          .min_charging_rate = dec("6.0"),
          .charging_schedule_period = {ChargingSchedulePeriodType{.start_period = 0,
                                                                  .limit = dec("16.0"),
                                                                  .number_phases = 3,
                                                                  .phase_to_use = 1},
                                       ChargingSchedulePeriodType{.start_period = 3600, .limit = dec("32")}},
          .sales_tariff = tariff}}};
}

// Every request the central system sends, and every reply it writes to a station's call.
void write_all(Writer& w) {
  w.put("CancelReservation.req.full", CancelReservationRequest{.reservation_id = 7});
  w.put("ChangeAvailability.req.full",
        ChangeAvailabilityRequest{.operational_status = OperationalStatusEnumType::Inoperative,
                                  .evse = EVSEType{.id = 1, .connector_id = 2}});
  w.put("ChangeAvailability.req.min",
        ChangeAvailabilityRequest{.operational_status = OperationalStatusEnumType::Operative});
  w.put("ClearCache.req.min", ClearCacheRequest{});
  w.put("ClearChargingProfile.req.full",
        ClearChargingProfileRequest{.charging_profile_id = 10,
                                    .charging_profile_criteria = ClearChargingProfileType{
                                        .evse_id = 1,
                                        .charging_profile_purpose = ChargingProfilePurposeEnumType::TxDefaultProfile,
                                        .stack_level = 0}});
  w.put("ClearChargingProfile.req.min", ClearChargingProfileRequest{});
  w.put("ClearVariableMonitoring.req.full", ClearVariableMonitoringRequest{.id = {1, 2, 3}});
  w.put("DataTransfer.req.full",
        DataTransferRequest{.message_id = "Msg", .data = "{\"a\":1}", .vendor_id = "com.example"});
  w.put("DataTransfer.req.min", DataTransferRequest{.vendor_id = "com.example"});
  w.put("GetBaseReport.req.full",
        GetBaseReportRequest{.request_id = 1, .report_base = ReportBaseEnumType::FullInventory});
  w.put("GetChargingProfiles.req.full",
        GetChargingProfilesRequest{
            .request_id = 2,
            .evse_id = 1,
            .charging_profile = ChargingProfileCriterionType{
                .charging_profile_purpose = ChargingProfilePurposeEnumType::ChargingStationMaxProfile,
                .stack_level = 0,
                .charging_profile_id = std::vector<std::int32_t>{10, 11},
                .charging_limit_source = std::vector<ChargingLimitSourceEnumType>{ChargingLimitSourceEnumType::EMS,
                                                                                  ChargingLimitSourceEnumType::CSO}}});
  w.put("GetChargingProfiles.req.min", GetChargingProfilesRequest{.request_id = 3});
  w.put("GetCompositeSchedule.req.full",
        GetCompositeScheduleRequest{.duration = 3600, .charging_rate_unit = ChargingRateUnitEnumType::W, .evse_id = 0});
  w.put("GetLocalListVersion.req.min", GetLocalListVersionRequest{});
  w.put("GetLog.req.full", GetLogRequest{.log_type = LogEnumType::DiagnosticsLog,
                                         .request_id = 4,
                                         .retries = 3,
                                         .retry_interval = 60,
                                         .log = {.remote_location = "ftp://logs.example/upload",
                                                 .oldest_timestamp = at(0, 0),
                                                 .latest_timestamp = at(10, 30, 500'000'000)}});
  w.put("GetTransactionStatus.req.full", GetTransactionStatusRequest{.transaction_id = "TX-1"});
  w.put("GetTransactionStatus.req.min", GetTransactionStatusRequest{});
  w.put("GetVariables.req.full",
        GetVariablesRequest{
            .get_variable_data = {
                GetVariableDataType{
                    .attribute_type = AttributeEnumType::Actual, .component = component(), .variable = variable()},
                GetVariableDataType{.component = {.name = "SecurityCtrlr"}, .variable = {.name = "SecurityProfile"}}}});
  w.put("RequestStartTransaction.req.full", RequestStartTransactionRequest{.evse_id = 1,
                                                                           .remote_start_id = 42,
                                                                           .id_token = token(),
                                                                           .charging_profile = profile(),
                                                                           .group_id_token = token("GROUP1")});
  w.put("RequestStartTransaction.req.min", RequestStartTransactionRequest{.remote_start_id = 43, .id_token = token()});
  w.put("RequestStopTransaction.req.full", RequestStopTransactionRequest{.transaction_id = "TX-1"});
  w.put("ReserveNow.req.full", ReserveNowRequest{.id = 5,
                                                 .expiry_date_time = at(11, 0, 1'500'000),
                                                 .connector_type = ConnectorEnumType::s309_1P_16A,
                                                 .evse_id = 1,
                                                 .id_token = token(),
                                                 .group_id_token = token("GROUP1")});
  w.put("ReserveNow.req.min", ReserveNowRequest{.id = 6, .expiry_date_time = at(11, 0), .id_token = token()});
  w.put("Reset.req.full", ResetRequest{.type = ResetEnumType::Immediate, .evse_id = 2});
  w.put("Reset.req.min", ResetRequest{.type = ResetEnumType::OnIdle});
  w.put("SendLocalList.req.full",
        SendLocalListRequest{.version_number = 3,
                             .update_type = UpdateEnumType::Full,
                             .local_authorization_list = std::vector<AuthorizationDataType>{
                                 {.id_token_info = token_info(), .id_token = token()}, {.id_token = token("ABC")}}});
  w.put("SendLocalList.req.min",
        SendLocalListRequest{.version_number = 4, .update_type = UpdateEnumType::Differential});
  w.put("SetChargingProfile.req.full", SetChargingProfileRequest{.evse_id = 1, .charging_profile = profile()});
  w.put("SetMonitoringBase.req.full",
        SetMonitoringBaseRequest{.monitoring_base = MonitoringBaseEnumType::HardWiredOnly});
  w.put("SetVariableMonitoring.req.full",
        SetVariableMonitoringRequest{
            .set_monitoring_data = {SetMonitoringDataType{.id = 1,
                                                          .transaction = true,
                                                          .value = dec("230.5"),
                                                          .type = MonitorEnumType::UpperThreshold,
                                                          .severity = 4,
                                                          .component = component(),
                                                          .variable = variable()},
                                    SetMonitoringDataType{.value = dec("60"),
                                                          .type = MonitorEnumType::Periodic,
                                                          .severity = 9,
                                                          .component = {.name = "Clock"},
                                                          .variable = {.name = "Time"}}}});
  w.put("SetVariables.req.full",
        SetVariablesRequest{.set_variable_data = {SetVariableDataType{.attribute_type = AttributeEnumType::Target,
                                                                      .attribute_value = "11000",
                                                                      .component = component(),
                                                                      .variable = variable()},
                                                  SetVariableDataType{.attribute_value = "true",
                                                                      .component = {.name = "AuthCtrlr"},
                                                                      .variable = {.name = "Enabled"}}}});
  w.put("TriggerMessage.req.full",
        TriggerMessageRequest{.requested_message = MessageTriggerEnumType::StatusNotification,
                              .evse = EVSEType{.id = 1, .connector_id = 1}});
  w.put("TriggerMessage.req.min", TriggerMessageRequest{.requested_message = MessageTriggerEnumType::Heartbeat});
  w.put("UnlockConnector.req.full", UnlockConnectorRequest{.evse_id = 1, .connector_id = 1});
  w.put("UpdateFirmware.req.full",
        UpdateFirmwareRequest{.retries = 2,
                              .retry_interval = 30,
                              .request_id = 8,
                              .firmware = {.location = "https://fw.example/image.bin",
                                           .retrieve_date_time = at(1, 0),
                                           .install_date_time = at(2, 0),
                                           .signing_certificate = "-----BEGIN CERTIFICATE-----",
                                           .signature = "c2lnbmF0dXJl"}});
  w.put("UpdateFirmware.req.min",
        UpdateFirmwareRequest{
            .request_id = 9, .firmware = {.location = "https://fw.example/image.bin", .retrieve_date_time = at(1, 0)}});

  // Replies to the calls of a station.
  w.put("Authorize.conf.full", AuthorizeResponse{.certificate_status = AuthorizeCertificateStatusEnumType::Accepted,
                                                 .id_token_info = token_info()});
  w.put("Authorize.conf.min", AuthorizeResponse{.id_token_info = {.status = AuthorizationStatusEnumType::Invalid}});
  w.put("BootNotification.conf.full", BootNotificationResponse{.current_time = at(10, 0, 123'456'000),
                                                               .interval = 300,
                                                               .status = RegistrationStatusEnumType::Pending,
                                                               .status_info = status_info()});
  w.put("BootNotification.conf.min",
        BootNotificationResponse{
            .current_time = at(10, 0), .interval = 60, .status = RegistrationStatusEnumType::Accepted});
  w.put(
      "DataTransfer.conf.full",
      DataTransferResponse{.status = DataTransferStatusEnumType::Accepted, .data = "ok", .status_info = status_info()});
  w.put("DataTransfer.conf.min", DataTransferResponse{.status = DataTransferStatusEnumType::UnknownVendorId});
  w.put("FirmwareStatusNotification.conf.min", FirmwareStatusNotificationResponse{});
  w.put("Heartbeat.conf.full", HeartbeatResponse{.current_time = at(10, 0, 999'999'999)});
  w.put("MeterValues.conf.min", MeterValuesResponse{});
  w.put("NotifyEvent.conf.min", NotifyEventResponse{});
  w.put("NotifyMonitoringReport.conf.min", NotifyMonitoringReportResponse{});
  w.put("NotifyReport.conf.min", NotifyReportResponse{});
  w.put("ReportChargingProfiles.conf.min", ReportChargingProfilesResponse{});
  w.put("SecurityEventNotification.conf.min", SecurityEventNotificationResponse{});
  w.put("SignCertificate.conf.min", SignCertificateResponse{.status = GenericStatusEnumType::Rejected});
  w.put("StatusNotification.conf.min", StatusNotificationResponse{});
  w.put("TransactionEvent.conf.full",
        TransactionEventResponse{
            .total_cost = dec("12.50"),
            .charging_priority = -1,
            .id_token_info = token_info(),
            .updated_personal_message = MessageContentType{.format = MessageFormatEnumType::ASCII, .content = "Bye"}});
  w.put("TransactionEvent.conf.min", TransactionEventResponse{});
}

// --- reading ----------------------------------------------------------------------------

using Reader = std::function<json::Status(json::Value)>;

template <class T>
Reader reader() {
  return [](json::Value v) -> json::Status {
    auto r = json::from_json<T>(std::move(v));
    if (!r) return std::unexpected(std::move(r).error());
    return {};
  };
}

// Keyed by "<Action>.<req|conf>": the station's calls and its replies to the central system.
std::map<std::string, Reader> readers() {
  return {
      {"Authorize.req", reader<AuthorizeRequest>()},
      {"BootNotification.req", reader<BootNotificationRequest>()},
      {"DataTransfer.req", reader<DataTransferRequest>()},
      {"FirmwareStatusNotification.req", reader<FirmwareStatusNotificationRequest>()},
      {"MeterValues.req", reader<MeterValuesRequest>()},
      {"NotifyEvent.req", reader<NotifyEventRequest>()},
      {"NotifyMonitoringReport.req", reader<NotifyMonitoringReportRequest>()},
      {"NotifyReport.req", reader<NotifyReportRequest>()},
      {"ReportChargingProfiles.req", reader<ReportChargingProfilesRequest>()},
      {"SecurityEventNotification.req", reader<SecurityEventNotificationRequest>()},
      {"SignCertificate.req", reader<SignCertificateRequest>()},
      {"StatusNotification.req", reader<StatusNotificationRequest>()},
      {"TransactionEvent.req", reader<TransactionEventRequest>()},
      {"CancelReservation.conf", reader<CancelReservationResponse>()},
      {"ChangeAvailability.conf", reader<ChangeAvailabilityResponse>()},
      {"ClearCache.conf", reader<ClearCacheResponse>()},
      {"ClearChargingProfile.conf", reader<ClearChargingProfileResponse>()},
      {"ClearVariableMonitoring.conf", reader<ClearVariableMonitoringResponse>()},
      {"DataTransfer.conf", reader<DataTransferResponse>()},
      {"GetBaseReport.conf", reader<GetBaseReportResponse>()},
      {"GetChargingProfiles.conf", reader<GetChargingProfilesResponse>()},
      {"GetCompositeSchedule.conf", reader<GetCompositeScheduleResponse>()},
      {"GetLocalListVersion.conf", reader<GetLocalListVersionResponse>()},
      {"GetLog.conf", reader<GetLogResponse>()},
      {"GetTransactionStatus.conf", reader<GetTransactionStatusResponse>()},
      {"GetVariables.conf", reader<GetVariablesResponse>()},
      {"RequestStartTransaction.conf", reader<RequestStartTransactionResponse>()},
      {"RequestStopTransaction.conf", reader<RequestStopTransactionResponse>()},
      {"ReserveNow.conf", reader<ReserveNowResponse>()},
      {"Reset.conf", reader<ResetResponse>()},
      {"SendLocalList.conf", reader<SendLocalListResponse>()},
      {"SetChargingProfile.conf", reader<SetChargingProfileResponse>()},
      {"SetMonitoringBase.conf", reader<SetMonitoringBaseResponse>()},
      {"SetVariableMonitoring.conf", reader<SetVariableMonitoringResponse>()},
      {"SetVariables.conf", reader<SetVariablesResponse>()},
      {"TriggerMessage.conf", reader<TriggerMessageResponse>()},
      {"UnlockConnector.conf", reader<UnlockConnectorResponse>()},
      {"UpdateFirmware.conf", reader<UpdateFirmwareResponse>()},
  };
}

int read_all(const fs::path& dir) {
  auto table = readers();
  std::set<std::string> covered;
  int failures = 0;
  int read = 0;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    auto first = name.find('.');
    auto second = first == std::string::npos ? first : name.find('.', first + 1);
    std::string key = name.substr(0, second);
    auto it = table.find(key);
    if (it == table.end()) {
      std::fprintf(stderr, "%s: no reader for %s\n", name.c_str(), key.c_str());
      ++failures;
      continue;
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto value = json::parse(text.str());
    if (!value) {
      std::fprintf(stderr, "%s: not JSON\n", name.c_str());
      ++failures;
      continue;
    }
    if (auto st = it->second(std::move(*value)); !st) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), st.error().message().c_str());
      ++failures;
      continue;
    }
    covered.insert(key);
    ++read;
  }
  for (const auto& [key, unused] : table) {
    if (!covered.contains(key)) {
      std::fprintf(stderr, "no example read for %s\n", key.c_str());
      ++failures;
    }
  }
  std::printf("conformance_v201 read: %d read, %d failed\n", read, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: conformance_v201 write|read DIR\n");
    return 2;
  }
  std::string_view mode = argv[1];
  fs::path dir = argv[2];
  if (mode == "write") {
    std::error_code ec;
    fs::create_directories(dir, ec);
    Writer w{.dir = dir};
    write_all(w);
    std::printf("conformance_v201 write: %d written, %d failed\n", w.written, w.failures);
    return w.failures == 0 ? 0 : 1;
  }
  if (mode == "read") return read_all(dir);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
