#include "application/charging/services/device_report_store.hpp"

#include <algorithm>

#include "shared/log/log.hpp"

namespace radu::application::charging::services {

std::shared_ptr<DeviceReportStore> DeviceReportStore::create(const time::Clock& clock) {
  return std::make_shared<DeviceReportStore>(Private{}, clock);
}

namespace {

DeviceReport empty_report(std::string_view charge_point_id, std::int32_t request_id, time::UtcDateTime now) {
  DeviceReport r;
  r.charge_point_id = std::string(charge_point_id);
  r.request_id = request_id;
  r.started_at = now;
  return r;
}

template <class Reports>
auto find_report(Reports& reports, std::int32_t request_id) {
  return std::find_if(reports.begin(), reports.end(),
                      [&](const DeviceReport& r) { return r.request_id == request_id; });
}

// Makes room for one more report: drops the one opened earliest, never the charge
// point's latest report (which `latest_report` must go on finding).
void make_room(std::deque<DeviceReport>& reports, std::optional<std::int32_t> latest) {
  while (reports.size() >= kMaxReportsPerChargePoint) {
    auto victim = reports.begin();
    if (latest && victim->request_id == *latest) ++victim;
    reports.erase(victim);
  }
}

}  // namespace

void DeviceReportStore::begin_report(std::string_view charge_point_id, std::int32_t request_id) {
  auto now = clock_.now();
  by_charge_point_.upsert(std::string(charge_point_id), [&](std::optional<ChargePointReports>& slot) {
    if (!slot) slot.emplace();
    auto& reports = slot->reports;
    if (auto it = find_report(reports, request_id); it != reports.end()) reports.erase(it);
    make_room(reports, std::nullopt);  // this report becomes the latest
    reports.push_back(empty_report(charge_point_id, request_id, now));
    slot->latest = request_id;
  });
}

void DeviceReportStore::add_part(std::string_view charge_point_id, std::int32_t request_id,
                                 const std::vector<ReportVariable>& variables, bool tbc) {
  auto now = clock_.now();
  bool dropped = false;
  std::size_t stored = 0;
  by_charge_point_.upsert(std::string(charge_point_id), [&](std::optional<ChargePointReports>& slot) {
    if (!slot) slot.emplace();
    auto& reports = slot->reports;
    auto it = find_report(reports, request_id);
    DeviceReport* report = nullptr;
    if (it != reports.end()) {
      report = &*it;
    } else {
      make_room(reports, slot->latest);
      reports.push_back(empty_report(charge_point_id, request_id, now));
      report = &reports.back();
      report->in_progress = tbc;
      if (!slot->latest) slot->latest = request_id;
    }
    report->parts_received += 1;
    stored = report->variables.size();
    if (stored + variables.size() > kMaxVariablesPerReport) {
      dropped = true;
    } else {
      report->variables.insert(report->variables.end(), variables.begin(), variables.end());
    }
    if (!tbc) {
      report->in_progress = false;
      report->completed_at = now;
    }
  });
  if (dropped) {
    log::warn(kDeviceReportLogTarget, kLogReportVariablesDropped,
              {{"charge_point_id", charge_point_id},
               {"request_id", request_id},
               {"stored_variables", stored},
               {"part_variables", variables.size()},
               {"limit", kMaxVariablesPerReport}});
  }
}

std::optional<DeviceReport> DeviceReportStore::get_report(std::string_view charge_point_id,
                                                          std::int32_t request_id) const {
  std::optional<DeviceReport> out;
  (void)by_charge_point_.with(std::string(charge_point_id), [&](const ChargePointReports& entry) {
    auto it = find_report(entry.reports, request_id);
    if (it != entry.reports.end()) out = *it;
    return true;
  });
  return out;
}

std::optional<DeviceReport> DeviceReportStore::latest_report(std::string_view charge_point_id) const {
  std::optional<DeviceReport> out;
  (void)by_charge_point_.with(std::string(charge_point_id), [&](const ChargePointReports& entry) {
    if (!entry.latest) return false;
    auto it = find_report(entry.reports, *entry.latest);
    if (it != entry.reports.end()) out = *it;
    return true;
  });
  return out;
}

}  // namespace radu::application::charging::services
