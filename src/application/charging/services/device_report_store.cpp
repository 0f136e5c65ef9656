/*
 * Keeps device reports in memory and holds them to count and byte limits. begin_report opens an
 * entry; add_part sizes an incoming part, makes room for it and appends it as an immutable shared
 * block. Readers copy an entry's header and block pointers under the lock, and the full report is
 * joined together only after the lock is released. The per-station reports, the age index and the
 * byte totals describe the same entries, so removals go through erase_entry to keep them in step.
 * Connection counts live apart from the reports and matter only to drop_departed, which a periodic
 * task calls.
 */
#include "application/charging/services/device_report_store.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "application/charging/services/heartbeat_monitor.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::services {

// The constructor has to be public for make_shared to reach it; its Private argument is a type
// that outside code cannot name, which leads callers here.
std::shared_ptr<DeviceReportStore> DeviceReportStore::create(const time::Clock& clock, DeviceReportLimits limits) {
  return std::make_shared<DeviceReportStore>(Private{}, clock, limits);
}

namespace {

// What an empty report holds, its record and its identity.
constexpr std::size_t kEmptyReportBytes = sizeof(DeviceReport) + 64;

std::size_t optional_text_bytes(const std::optional<std::string>& text) noexcept { return text ? text->size() : 0; }

// The variables field stays empty in the stored record: the entry keeps them in its parts, and
// whole() fills the field only in a copy.
DeviceReport empty_report(std::string_view charge_point_id, std::int32_t request_id, time::UtcDateTime now) {
  DeviceReport r;
  r.charge_point_id = std::string(charge_point_id);
  r.request_id = request_id;
  r.started_at = now;
  return r;
}

// A template so that the const readers get a const iterator and the writers a mutable one. The
// scan is linear, over at most kMaxReportsPerChargePoint entries, and finds at most one match
// because begin_report removes a report with the same id first.
template <class Reports>
auto find_entry(Reports& reports, std::int32_t request_id) {
  return std::find_if(reports.begin(), reports.end(), [&](const auto& e) { return e.report.request_id == request_id; });
}

}  // namespace

// Joins the parts in the order they were stored. It needs no lock, since the snapshot co-owns its
// parts and they stay alive even if the store drops the report meanwhile.
DeviceReport DeviceReportSnapshot::whole() const {
  DeviceReport out = header;
  std::size_t count = 0;
  // Counting first lets one reserve cover all parts: parts of 300, 300 and 50 variables reserve
  // 650 places, and the inserts never reallocate.
  for (const auto& part : parts) count += part->size();
  out.variables.reserve(count);
  for (const auto& part : parts) out.variables.insert(out.variables.end(), part->begin(), part->end());
  return out;
}

// An estimate of the record sizes plus text lengths, where an absent optional text adds nothing. A
// variable with component "EVSE", variable "Power" and no other text or attributes counts
// sizeof(ReportVariable) + 9. Because add_part adds these sums and erase_entry subtracts the
// stored total, the formula need not match real heap use.
std::size_t report_bytes(const ReportVariable& v) noexcept {
  std::size_t n = sizeof(ReportVariable) + v.component.size() + optional_text_bytes(v.component_instance) +
                  v.variable.size() + optional_text_bytes(v.variable_instance) + optional_text_bytes(v.data_type) +
                  optional_text_bytes(v.unit);
  for (const auto& a : v.attributes) {
    n += sizeof(VariableAttributeEntry) + a.type.size() + optional_text_bytes(a.value) +
         optional_text_bytes(a.mutability);
  }
  return n;
}

// The single place where a report leaves the store. It does not touch cp.latest, so a caller that
// may remove the latest report has to reset or replace that itself. Iterators into cp.reports must
// be treated as invalid afterwards.
void DeviceReportStore::erase_entry(ChargePointReports& cp, std::deque<Entry>::iterator it) {
  // The totals and the age index are updated first because they read the entry, which is gone
  // after the last line.
  cp.bytes -= it->bytes;
  total_bytes_ -= it->bytes;
  by_age_.erase(it->order);
  cp.reports.erase(it);
}

// Removes the reports one at a time rather than just erasing the map entry, since total_bytes_ and
// by_age_ would otherwise still count them.
void DeviceReportStore::drop_charge_point(const std::string& charge_point_id) {
  auto found = by_charge_point_.find(charge_point_id);
  if (found == by_charge_point_.end()) return;
  auto& cp = found->second;
  while (!cp.reports.empty()) erase_entry(cp, cp.reports.begin());
  by_charge_point_.erase(found);
}

// Drops the charge point's report opened earliest, other than `keep`; false when there
// is none.
bool DeviceReportStore::drop_oldest_of(const std::string& charge_point_id, std::uint64_t keep) {
  auto found = by_charge_point_.find(charge_point_id);
  if (found == by_charge_point_.end()) return false;
  auto& reports = found->second.reports;
  auto victim = reports.begin();
  // Reports stand in opening order, so only the first can need skipping: with orders 4, 6, 9 and
  // keep 4, the victim is 6.
  if (victim != reports.end() && victim->order == keep) ++victim;
  if (victim == reports.end()) return false;
  log::info(kDeviceReportLogTarget, kLogReportEvicted,
            {{"charge_point_id", charge_point_id}, {"request_id", victim->report.request_id}, {"bytes", victim->bytes}});
  // The latest report can be the victim when a part of an older report needs room. Clearing the id
  // makes latest_snapshot return nothing until another report is opened.
  if (found->second.latest == victim->report.request_id) found->second.latest.reset();
  erase_entry(found->second, victim);
  return true;
}

// Drops the report opened earliest of all charge points, other than `keep`.
bool DeviceReportStore::drop_oldest_anywhere(std::uint64_t keep) {
  // The map is sorted by opening number, so the first key other than `keep` is the oldest. The
  // loop returns right after erasing, before the invalidated iterator could be advanced.
  for (const auto& [order, key] : by_age_) {
    if (order == keep) continue;
    // A copy, because erase_entry deletes the index node that key refers to.
    const std::string charge_point_id = key.first;
    // Neither this lookup nor the search below checks for a miss: each index key belongs to a
    // stored entry, as both are added and removed together under the lock.
    auto& cp = by_charge_point_.at(charge_point_id);
    auto it = std::find_if(cp.reports.begin(), cp.reports.end(), [o = order](const Entry& e) { return e.order == o; });
    log::info(kDeviceReportLogTarget, kLogReportEvicted,
              {{"charge_point_id", charge_point_id}, {"request_id", it->report.request_id}, {"bytes", it->bytes}});
    if (cp.latest == it->report.request_id) cp.latest.reset();
    erase_entry(cp, it);
    return true;
  }
  return false;
}

void DeviceReportStore::begin_report(std::string_view charge_point_id, std::int32_t request_id) {
  const auto now = clock_.now();
  const std::string id(charge_point_id);
  std::lock_guard lock(mutex_);
  auto& cp = by_charge_point_[id];
  // Repeating a request id discards the old entry and its bytes before room is measured. The
  // latest id may dangle for a moment here, but it is set again at the end.
  if (auto it = find_entry(cp.reports, request_id); it != cp.reports.end()) erase_entry(cp, it);
  // this report becomes the latest, so the earliest of the others goes
  while (cp.reports.size() >= kMaxReportsPerChargePoint) erase_entry(cp, cp.reports.begin());
  // Opening numbers start at 1, so a keep of 0 protects nothing. Both loops also stop when nothing
  // is left to drop. The reference cp survives them, as they remove reports but leave the charge
  // point's map entry in place.
  while (cp.bytes + kEmptyReportBytes > limits_.per_station_bytes && drop_oldest_of(id, 0)) {
  }
  while (total_bytes_ + kEmptyReportBytes > limits_.total_bytes && drop_oldest_anywhere(0)) {
  }
  // Numbers only grow, and push_back follows the same order, so each deque stays sorted by age
  // just like by_age_.
  const std::uint64_t order = next_order_++;
  Entry fresh;
  fresh.report = empty_report(charge_point_id, request_id, now);
  fresh.bytes = kEmptyReportBytes;
  fresh.order = order;
  cp.reports.push_back(std::move(fresh));
  cp.bytes += kEmptyReportBytes;
  total_bytes_ += kEmptyReportBytes;
  by_age_.emplace(order, std::pair{id, request_id});
  cp.latest = request_id;
}

PartOutcome DeviceReportStore::add_part(std::string_view charge_point_id, std::int32_t request_id,
                                        const std::vector<ReportVariable>& variables, bool tbc) {
  const auto now = clock_.now();
  const std::string id(charge_point_id);
  std::size_t part = 0;
  // Sized before the lock is taken, so that a large part does not hold up other callers while its
  // texts are counted.
  for (const auto& v : variables) part += report_bytes(v);
  std::size_t stored = 0;
  std::size_t report_size = 0;
  PartOutcome outcome = PartOutcome::Stored;
  {
    std::lock_guard lock(mutex_);
    auto found = by_charge_point_.find(id);
    if (found == by_charge_point_.end()) return PartOutcome::Unrequested;
    auto it = find_entry(found->second.reports, request_id);
    if (it == found->second.reports.end()) return PartOutcome::Unrequested;
    const std::uint64_t order = it->order;
    // Counted before the limits are checked, so a part refused as too large is included.
    it->report.parts_received += 1;
    stored = it->variables;
    report_size = it->bytes;
    // A part is taken whole or not at all. With 99,990 variables stored, a part of 10 reaches
    // 100,000 and fits, while a part of 11 is refused.
    const bool too_many = stored + variables.size() > kMaxVariablesPerReport;
    // Tests this report alone, before anything is dropped. With the default 32 MiB per station, a
    // report of 30 MiB refuses a part of 3 MiB and no other report is lost for it. Passing this
    // test also means the drops below can free enough room, since they may remove every report but
    // this one.
    const bool too_large = it->bytes + part > limits_.per_station_bytes || it->bytes + part > limits_.total_bytes;
    if (too_many || too_large) {
      outcome = PartOutcome::TooLarge;
    } else {
      // Room first: the charge point's earliest other reports, then everyone's.
      while (found->second.bytes + part > limits_.per_station_bytes && drop_oldest_of(id, order)) {
      }
      while (total_bytes_ + part > limits_.total_bytes && drop_oldest_anywhere(order)) {
      }
      it = find_entry(found->second.reports, request_id);  // the deque moved under the drops
      // The caller's vector is copied into a const block that snapshots can share. An empty part
      // adds no block but still counts as received and may complete the report.
      if (!variables.empty()) it->parts.push_back(std::make_shared<const std::vector<ReportVariable>>(variables));
      it->variables += variables.size();
      it->bytes += part;
      found->second.bytes += part;
      total_bytes_ += part;
    }
    if (!tbc) {
      it->report.in_progress = false;
      it->report.completed_at = now;
    }
    if (too_many) {
      log::warn(kDeviceReportLogTarget, kLogReportVariablesDropped,
                {{"charge_point_id", charge_point_id},
                 {"request_id", request_id},
                 {"stored_variables", stored},
                 {"part_variables", variables.size()},
                 {"limit", kMaxVariablesPerReport}});
    } else if (too_large) {
      log::warn(kDeviceReportLogTarget, kLogReportBytesDropped,
                {{"charge_point_id", charge_point_id},
                 {"request_id", request_id},
                 {"stored_bytes", report_size},
                 {"part_bytes", part},
                 {"limit", std::min(limits_.per_station_bytes, limits_.total_bytes)}});
    }
  }
  return outcome;
}

// Copies the header and the part pointers, not the variables, which keeps the time under the lock
// short. Parts added later do not appear in a snapshot already taken.
std::optional<DeviceReportSnapshot> DeviceReportStore::report_snapshot(std::string_view charge_point_id,
                                                                      std::int32_t request_id) const {
  std::lock_guard lock(mutex_);
  auto found = by_charge_point_.find(std::string(charge_point_id));
  if (found == by_charge_point_.end()) return std::nullopt;
  auto it = find_entry(found->second.reports, request_id);
  if (it == found->second.reports.end()) return std::nullopt;
  return DeviceReportSnapshot{it->report, it->parts};
}

std::optional<DeviceReportSnapshot> DeviceReportStore::latest_snapshot(std::string_view charge_point_id) const {
  std::lock_guard lock(mutex_);
  auto found = by_charge_point_.find(std::string(charge_point_id));
  if (found == by_charge_point_.end() || !found->second.latest) return std::nullopt;
  auto it = find_entry(found->second.reports, *found->second.latest);
  if (it == found->second.reports.end()) return std::nullopt;
  return DeviceReportSnapshot{it->report, it->parts};
}

// report_snapshot has released the lock by the time whole() copies the variables, so a large
// report does not block writers.
std::optional<DeviceReport> DeviceReportStore::get_report(std::string_view charge_point_id,
                                                          std::int32_t request_id) const {
  auto snapshot = report_snapshot(charge_point_id, request_id);
  if (!snapshot) return std::nullopt;
  return snapshot->whole();
}

std::optional<DeviceReport> DeviceReportStore::latest_report(std::string_view charge_point_id) const {
  auto snapshot = latest_snapshot(charge_point_id);
  if (!snapshot) return std::nullopt;
  return snapshot->whole();
}

void DeviceReportStore::station_connected(std::string_view charge_point_id) {
  std::lock_guard lock(mutex_);
  // Connections are counted because a new one may begin before the old one ends: the count goes 1,
  // 2, 1, and left_at stays empty.
  auto& presence = presence_[std::string(charge_point_id)];
  presence.connections += 1;
  presence.left_at.reset();
}

void DeviceReportStore::station_disconnected(std::string_view charge_point_id) {
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  auto found = presence_.find(std::string(charge_point_id));
  // An end without a known beginning is ignored; decrementing an unsigned zero would wrap to a
  // huge count and the station would never look departed.
  if (found == presence_.end() || found->second.connections == 0) return;
  if (--found->second.connections == 0) found->second.left_at = now;
}

std::size_t DeviceReportStore::drop_departed() {
  const auto now = clock_.now();
  std::vector<std::string> gone;
  std::lock_guard lock(mutex_);
  for (auto it = presence_.begin(); it != presence_.end();) {
    const auto& left = it->second.left_at;
    // The bound is inclusive: with 600 seconds of retention, a station that left at 12:00:00 is
    // kept at 12:09:59 and dropped at 12:10:00.
    if (it->second.connections == 0 && left &&
        now.unix_nanos() - left->unix_nanos() >=
            std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.departed_retention).count()) {
      gone.push_back(it->first);
      it = presence_.erase(it);
    } else {
      ++it;
    }
  }
  std::size_t dropped = 0;
  for (const auto& id : gone) {
    auto found = by_charge_point_.find(id);
    // A station that held no reports loses its presence record too, but is not counted in the
    // result.
    if (found == by_charge_point_.end()) continue;
    log::info(kDeviceReportLogTarget, kLogDepartedReportsDropped,
              {{"charge_point_id", id}, {"reports", found->second.reports.size()}, {"bytes", found->second.bytes}});
    drop_charge_point(id);
    ++dropped;
  }
  return dropped;
}

std::size_t DeviceReportStore::bytes() const {
  std::lock_guard lock(mutex_);
  return total_bytes_;
}

std::size_t DeviceReportStore::bytes_of(std::string_view charge_point_id) const {
  std::lock_guard lock(mutex_);
  auto found = by_charge_point_.find(std::string(charge_point_id));
  return found == by_charge_point_.end() ? 0 : found->second.bytes;
}

// The task owns the store and the listener until the loop ends, but holds `timers` only by
// reference, so the timer source must outlive it.
void spawn_departed_report_sweep(const boost::asio::any_io_executor& executor,
                                 std::shared_ptr<DeviceReportStore> store, async::ShutdownListener shutdown,
                                 std::chrono::seconds interval, async::TimerSource& timers) {
  auto task = [store = std::move(store), listener = std::move(shutdown), interval,
               &timers]() mutable -> boost::asio::awaitable<void> {
    // The pass does its work without suspending; co_return is what makes it the coroutine that the
    // periodic loop expects.
    auto pass = [&store]() -> boost::asio::awaitable<void> {
      (void)store->drop_departed();
      co_return;
    };
    co_await run_periodic_until_shutdown(timers, interval, std::move(listener), pass, [] {});
  };
  // On a strand, as the other periodic tasks: the loop races the shutdown with `||`.
  boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(task), boost::asio::detached);
}

}  // namespace radu::application::charging::services
