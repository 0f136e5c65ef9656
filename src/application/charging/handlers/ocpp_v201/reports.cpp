// NotifyEvent, NotifyReport, NotifyMonitoringReport and ReportChargingProfiles.
#include <string>

#include "application/charging/handlers/ocpp_v201/dispatch.hpp"
#include "application/charging/handlers/ocpp_v201/report_variable.hpp"
#include "domain/events/types.hpp"
#include "ocpp_types/v201/reports.hpp"
#include "shared/json/record.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

namespace {
namespace ev = domain::events;
namespace v201 = ::radu::ocpp_v201;

// Ends the log text of a numbered part. NotifyReport and NotifyMonitoringReport name the last part
// as "final"; the other two handlers add text only when more is coming. The views point at
// literals, so they outlive the call.
std::string_view part_end(bool tbc) { return tbc ? ", more coming" : ", final"; }

}  // namespace

// Logs and publishes the events of one message in the order the station listed them. Nothing is
// collected across messages: tbc and seq_no are only logged, so a part that arrives alone is
// handled in full.
boost::asio::awaitable<CallReply> handle_notify_event(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::NotifyEventRequest>(*ctx, "V201: Failed to parse NotifyEvent", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  // tbc is optional on the wire; a message without it counts as the last one.
  const bool tbc = req->tbc.value_or(false);
  const std::string generated = time::format_ocpp201(req->generated_at);
  log::info(kDispatchTarget,
            "V201 NotifyEvent received (" + std::to_string(req->event_data.size()) + " event(s)" +
                (tbc ? ", more coming" : "") + ")",
            {{"charge_point_id", ctx->charge_point_id},
             {"generated_at", generated},
             {"seq_no", req->seq_no},
             {"tbc", tbc},
             {"events", req->event_data.size()}});
  for (const auto& e : req->event_data) {
    // The default serves the log lines only. The published alert gets e.cleared as it was
    // received, so absent and false stay distinct there.
    const bool cleared = e.cleared.value_or(false);
    log::info(kDispatchTarget,
              "V201 device event: " + e.component.name + " / " + e.variable.name + " = " + e.actual_value,
              {{"charge_point_id", ctx->charge_point_id},
               {"event_id", e.event_id},
               {"component", e.component.name},
               {"variable", e.variable.name},
               {"actual_value", e.actual_value},
               {"trigger", json::name_of(e.trigger)},
               {"notification_type", json::name_of(e.event_notification_type)},
               {"cleared", cleared}});
    if (cleared) {
      log::info(kDispatchTarget, "Event cleared",
                {{"charge_point_id", ctx->charge_point_id}, {"event_id", e.event_id}});
    }
    // One alert per event, cleared ones included. It carries the event's own timestamp, not the
    // generated_at of the whole message, and the value names of the two enums as logged above.
    ctx->events->publish(ev::DeviceAlert{ctx->charge_point_id, e.event_id, e.component.name, e.variable.name,
                                         e.actual_value, std::string(json::name_of(e.trigger)),
                                         std::string(json::name_of(e.event_notification_type)), std::nullopt,
                                         e.tech_code, e.tech_info, e.cleared, e.transaction_id, e.timestamp});
  }
  co_return empty_object();
}

// Converts one part of a device report and hands it to the shared report store under the charge
// point and request id. The store's outcome decides what follows: an unrequested part ends here,
// and a final part is followed by a summary of the whole report. The station gets the same empty
// answer in each of these cases.
boost::asio::awaitable<CallReply> handle_notify_report(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::NotifyReportRequest>(*ctx, "V201: Failed to parse NotifyReport", std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  const bool tbc = req->tbc.value_or(false);
  // A part may come without reportData. It counts as 0 variables but still goes to the store
  // below, so that an empty last part can carry its tbc of false.
  const std::size_t count = req->report_data ? req->report_data->size() : 0;
  log::info(kDispatchTarget,
            "V201 NotifyReport received (part " + std::to_string(req->seq_no) + std::string(part_end(tbc)) + ")",
            {{"charge_point_id", ctx->charge_point_id},
             {"request_id", req->request_id},
             {"seq_no", req->seq_no},
             {"tbc", tbc},
             {"variables", count}});
  std::vector<services::ReportVariable> variables;
  variables.reserve(count);
  if (req->report_data) {
    for (const auto& d : *req->report_data) variables.push_back(report_variable(d));
  }
  // This must run before the snapshot below, which would otherwise be taken without the part just
  // received.
  const auto outcome = ctx->reports->add_part(ctx->charge_point_id, req->request_id, variables, tbc);
  if (outcome == services::PartOutcome::Unrequested) {
    // Kept only for a report the server asked for: answered, and nothing is held.
    log::info(kDispatchTarget, kLogUnrequestedReport,
              {{"charge_point_id", ctx->charge_point_id}, {"request_id", req->request_id}, {"variables", count}});
    co_return empty_object();
  }
  // Only the last part asks for the snapshot. If the store has none to give, the summary line is
  // left out and the answer stays the same.
  if (!tbc) {
    if (auto report = ctx->reports->report_snapshot(ctx->charge_point_id, req->request_id)) {
      std::size_t total = 0;
      // The total is summed over the stored parts, because count covers this message only: parts
      // of 50, 50 and 20 variables give 120.
      for (const auto& part : report->parts) total += part->size();
      log::info(kDispatchTarget, "V201 NotifyReport complete — full report assembled",
                {{"charge_point_id", ctx->charge_point_id},
                 {"request_id", req->request_id},
                 {"total_parts", report->header.parts_received},
                 {"total_variables", total}});
    }
  }
  co_return empty_object();
}

// Writes the reported monitors to the log and does nothing else with them: no store is filled and
// no event is published, so each part stands for itself.
boost::asio::awaitable<CallReply> handle_notify_monitoring_report(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::NotifyMonitoringReportRequest>(*ctx, "V201: Failed to parse NotifyMonitoringReport",
                                                              std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  const bool tbc = req->tbc.value_or(false);
  // This counts the component and variable pairs of the message; how many monitors each pair has
  // is logged with the pair below.
  const std::size_t count = req->monitor ? req->monitor->size() : 0;
  log::info(
      kDispatchTarget,
      "V201 NotifyMonitoringReport received (part " + std::to_string(req->seq_no) + std::string(part_end(tbc)) + ")",
      {{"charge_point_id", ctx->charge_point_id},
       {"request_id", req->request_id},
       {"seq_no", req->seq_no},
       {"tbc", tbc},
       {"monitors", count}});
  if (req->monitor) {
    for (const auto& m : *req->monitor) {
      log::info(kDispatchTarget,
                "Monitoring data: " + m.component.name + " / " + m.variable.name + " — " +
                    std::to_string(m.variable_monitoring.size()) + " monitor(s)",
                {{"charge_point_id", ctx->charge_point_id},
                 {"component", m.component.name},
                 {"variable", m.variable.name},
                 {"monitors", m.variable_monitoring.size()}});
      // One line for each monitor, besides the line of its pair and the one of the message: 3
      // pairs with 2 monitors each give 1 + 3 + 6 = 10 lines.
      for (const auto& vm : m.variable_monitoring) {
        // Rendered once, so that the message text and the structured field show the same value.
        const std::string value = vm.value.to_string();
        log::info(kDispatchTarget,
                  "  Monitor: id=" + std::to_string(vm.id) + ", type=" + std::string(json::name_of(vm.type)) +
                      ", value=" + value + ", severity=" + std::to_string(vm.severity),
                  {{"charge_point_id", ctx->charge_point_id},
                   {"monitor_id", vm.id},
                   {"transaction", vm.transaction},
                   {"value", value},
                   {"monitor_type", json::name_of(vm.type)},
                   {"severity", vm.severity}});
      }
    }
  }
  co_return empty_object();
}

// Log only, like the monitoring report: a summary line for the message, then one line for each
// profile. The profiles are neither stored nor compared with anything the server holds.
boost::asio::awaitable<CallReply> handle_report_charging_profiles(ContextPtr ctx, json::Value payload) {
  auto req = read_or_log<v201::ReportChargingProfilesRequest>(*ctx, "V201: Failed to parse ReportChargingProfiles",
                                                              std::move(payload));
  if (!req) co_return unreadable_payload(req.error());
  const bool tbc = req->tbc.value_or(false);
  log::info(kDispatchTarget,
            "V201 ReportChargingProfiles received (" + std::to_string(req->charging_profile.size()) + " profile(s)" +
                (tbc ? ", more coming" : "") + ")",
            {{"charge_point_id", ctx->charge_point_id},
             {"request_id", req->request_id},
             {"evse_id", req->evse_id},
             {"charging_limit_source", json::name_of(req->charging_limit_source)},
             {"tbc", tbc},
             {"profiles", req->charging_profile.size()}});
  // Schedules are only counted here; their periods and limits do not reach the log. An empty list
  // leaves just the summary line.
  for (const auto& p : req->charging_profile) {
    log::info(kDispatchTarget,
              "  Profile id=" + std::to_string(p.id) +
                  ", purpose=" + std::string(json::name_of(p.charging_profile_purpose)) + ", stack_level=" +
                  std::to_string(p.stack_level) + ", schedules=" + std::to_string(p.charging_schedule.size()),
              {{"charge_point_id", ctx->charge_point_id},
               {"profile_id", p.id},
               {"stack_level", p.stack_level},
               {"purpose", json::name_of(p.charging_profile_purpose)},
               {"kind", json::name_of(p.charging_profile_kind)},
               {"schedules", p.charging_schedule.size()}});
  }
  co_return empty_object();
}

}  // namespace radu::application::charging::handlers::ocpp_v201
