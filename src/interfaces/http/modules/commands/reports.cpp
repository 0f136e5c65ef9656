// POST local-list, POST firmware/update, POST report and GET report, POST monitoring/set,
// monitoring/base and monitoring/clear.
//
// Input checks (400, after the session pre-check, before anything is sent):
// - local list: the update type ("full" or "differential" in any letter case), each
//   entry's status, which must name a status of the session's version, and each expiry,
//   which must read as RFC 3339 (with or without a status);
// - firmware: the retrieve date, RFC 3339 with its offset;
// - base report and monitoring base: the value name exactly, as the station takes it;
// - monitors: at least one, each with the monitor type by its exact name and a value the
//   OCPP decimal holds; monitor ids to clear: at least one (2.0.1 has no empty list);
// - a local list without entries travels to a 2.0.1 station without the list member.
// A word the flow does not know is refused naming the words it takes, never sent as
// another option.
//
// The base report request opens the device report under the run's next request id before
// it sends (the report stays open whatever the station answers); GET report reads it.
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/local_list.hpp"
#include "application/charging/commands/v201/get_base_report.hpp"
#include "application/charging/commands/v201/monitoring_data.hpp"
#include "application/charging/commands/v201/variable_monitoring.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/flow.hpp"
#include "ocpp_types/v201/enums.hpp"
#include "shared/time/parse.hpp"

namespace radu::http::modules::commands {

namespace {
namespace asio = boost::asio;
namespace cmd = application::charging::commands;

Response bad_request(std::string_view text) { return api_failure(ApiErrorKind::Validation, text); }
}  // namespace

asio::awaitable<Response> send_local_list(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<SendLocalListRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  const std::string word = cmd::lower_word(body.update_type);
  if (word != "full" && word != "differential") co_return bad_request(kUpdateTypeText);
  std::optional<std::vector<cmd::LocalListEntry>> entries = std::move(body.local_authorization_list);
  if (entries) {
    // A session gone by now is answered by the dispatcher.
    if (const auto version = state.registry->get_version(id)) {
      if (auto refused = cmd::local_list_refusal(*entries, *version)) co_return bad_request(*refused);
    }
  }
  auto status = co_await state.dispatcher->send_local_list(id, body.list_version, std::move(body.update_type),
                                                           std::move(entries));
  if (!status) co_return command_failure(status.error());
  const bool accepted = cmd::is_accepted(*status);
  co_return api_success(
      SendLocalListResponse{std::move(*status), std::string(accepted ? kLocalListUpdatedText : kLocalListFailedText)});
}

asio::awaitable<Response> update_firmware(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<UpdateFirmwareRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  const auto retrieve = time::parse_rfc3339(body.retrieve_date);
  if (!retrieve) {
    co_return bad_request(std::string(kInvalidRetrieveDatePrefix) + std::string(time::message(retrieve.error())));
  }
  auto status = co_await state.dispatcher->update_firmware(id, std::move(body.location), *retrieve, body.retries,
                                                           body.retry_interval);
  if (!status) co_return command_failure(status.error());
  co_return api_success(UpdateFirmwareResponse{std::move(*status)});
}

asio::awaitable<Response> request_base_report(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<GetBaseReportRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  if (!json::from_name<ocpp_v201::ReportBaseEnumType>(body.report_base)) {
    co_return unknown_word(cmd::v201::kReportBaseMember, body.report_base, cmd::v201::kReportBaseWords);
  }
  const std::int32_t request_id = state.dispatcher->next_request_id();
  state.device_reports->begin_report(id, request_id);
  auto status = co_await state.dispatcher->get_base_report(id, request_id, std::move(body.report_base));
  if (!status) co_return command_failure(status.error());
  co_return api_success(GetBaseReportResponse{std::move(*status), request_id});
}

namespace {
// Variables written to one piece of a streamed report.
constexpr std::size_t kReportVariablesPerPiece = 256;

// The answer to a report read, in pieces: the envelope and the report's members, its
// variables kReportVariablesPerPiece at a time from the shared parts, the closing
// brackets. The text is the one api_success writes for the whole report.
http::StreamedBody device_report_pieces(application::charging::services::DeviceReportSnapshot snapshot) {
  struct Cursor {
    application::charging::services::DeviceReportSnapshot report;
    bool started = false;
    bool first = true;
    std::size_t part = 0;
    std::size_t at = 0;
  };
  auto cursor = std::make_shared<Cursor>();
  cursor->report = std::move(snapshot);
  return http::StreamedBody{[cursor](std::string& out) {
    auto& c = *cursor;
    if (!c.started) {
      c.started = true;
      out = R"({"success":true,"data":)";
      // The variables are the record's last member: its text ends with "variables":[]}.
      json::write_text(c.report.header, out, json::Order::Declaration);
      out.resize(out.size() - 2);
    }
    for (std::size_t written = 0; c.part < c.report.parts.size() && written < kReportVariablesPerPiece;) {
      const auto& part = *c.report.parts[c.part];
      if (c.at == part.size()) {
        ++c.part;
        c.at = 0;
        continue;
      }
      if (!c.first) out.push_back(',');
      c.first = false;
      json::write_text(part[c.at++], out, json::Order::Declaration);
      ++written;
    }
    if (c.part < c.report.parts.size()) return true;
    out += "]}}";
    return false;
  }};
}
}  // namespace

asio::awaitable<Response> get_device_report(const CommandsState& state, RestRequest& request) {
  auto id = path_charge_point(request);
  if (!id) co_return std::move(id).error();
  auto query = read_query<DeviceReportQuery>(request);
  if (!query) co_return std::move(query).error();
  auto report = query->request_id ? state.device_reports->report_snapshot(*id, *query->request_id)
                                  : state.device_reports->latest_snapshot(*id);
  if (!report) co_return api_failure(ApiErrorKind::NotFound, std::string(kNoDeviceReportPrefix) + *id + "'");
  // Over a server connection the report is written as it is read from the shared parts,
  // never held whole for the answer.
  if (auto* slot = request.connection().stream) {
    slot->body = device_report_pieces(std::move(*report));
    co_return json_response(Status::ok, std::string());
  }
  co_return api_success(report->whole());
}

asio::awaitable<Response> set_variable_monitoring(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<SetVariableMonitoringRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  if (body.monitors.empty()) co_return empty_list("monitors");
  for (const auto& m : body.monitors) {
    if (auto data = cmd::v201::set_monitoring_data(m); !data) co_return bad_request(data.error().text());
  }
  auto results = co_await state.dispatcher->set_variable_monitoring(id, std::move(body.monitors));
  if (!results) co_return command_failure(results.error());
  co_return api_success(SetVariableMonitoringResponse{std::move(*results)});
}

asio::awaitable<Response> set_monitoring_base(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<SetMonitoringBaseRequest>(state, request);
  if (!in) co_return std::move(in).error();
  const std::string& id = in->id;
  auto& body = in->body;
  if (!json::from_name<ocpp_v201::MonitoringBaseEnumType>(body.monitoring_base)) {
    co_return unknown_word(cmd::v201::kMonitoringBaseMember, body.monitoring_base, cmd::v201::kMonitoringBaseWords);
  }
  auto status = co_await state.dispatcher->set_monitoring_base(id, std::move(body.monitoring_base));
  if (!status) co_return command_failure(status.error());
  co_return api_success(SetMonitoringBaseResponse{std::move(*status)});
}

asio::awaitable<Response> clear_variable_monitoring(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<ClearVariableMonitoringRequest>(state, request);
  if (!in) co_return std::move(in).error();
  if (in->body.ids.empty()) co_return empty_list("ids");
  auto results = co_await state.dispatcher->clear_variable_monitoring(in->id, std::move(in->body.ids));
  if (!results) co_return command_failure(results.error());
  co_return api_success(ClearVariableMonitoringResponse{std::move(*results)});
}

}  // namespace radu::http::modules::commands
