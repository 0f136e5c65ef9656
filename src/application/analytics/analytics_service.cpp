/*
 * Shapes database figures into the analytics answers. Each service coroutine reads the clock,
 * awaits one query and returns a query failure unchanged before it builds anything. For revenue
 * and energy, day rows are folded under day, ISO week or month labels from bucket_label, and
 * ordered maps put the labels in sequence. The session registry supplies only who is connected
 * now; the other figures come from the query.
 */
#include "application/analytics/analytics_service.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "shared/time/civil.hpp"

namespace radu::application::analytics {

namespace {

using time::UtcDateTime;

// The zero defaults are no real date; parse_date returns one only after month and day are checked
// against the calendar.
struct Date {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

// "2025-03-07" (the year possibly signed, as the database form writes years outside
// 0..9999).
std::optional<Date> parse_date(std::string_view text) {
  Date d;
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  auto [after_year, ec] = std::from_chars(p, end, d.year);
  // At least four characters must be read after the sign, so "925-03-07" is refused, and a year
  // beyond 64 bits fails through ec.
  if (ec != std::errc() || after_year - p < 4) return std::nullopt;
  if (negative) d.year = -d.year;
  auto two = [&](const char* at, unsigned& out) {
    // The length test comes first, so short text gives false instead of a read past its end.
    if (end - at < 3 || at[0] != '-' || at[1] < '0' || at[1] > '9' || at[2] < '0' || at[2] > '9') return false;
    out = static_cast<unsigned>((at[1] - '0') * 10 + (at[2] - '0'));
    return true;
  };
  // The order matters: after_year + 3 lies inside the text only once the month has matched. The
  // last test refuses trailing text, such as a time of day.
  if (!two(after_year, d.month) || !two(after_year + 3, d.day) || after_year + 6 != end) return std::nullopt;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > time::detail::days_in_month(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

// The year with at least four digits, zero-filled (a sign before negative years).
std::string year_text(std::int64_t year) {
  char buf[32];
  // The sign is printed apart from the padded number, so that the padding counts digits only: 44
  // gives "0044" and -44 gives "-0044", where a plain %04lld would give "-044".
  std::snprintf(buf, sizeof buf, year < 0 ? "-%04lld" : "%04lld", static_cast<long long>(year < 0 ? -year : year));
  return buf;
}

std::string two_digits(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

std::string iso_week_label(const Date& d) {
  // Days count from 1970-01-01 and are negative before it, hence the + 7 after the remainder
  // below. For 2024-12-30 the count is 20087, weekday 1, and its Thursday is 20090, which is
  // 2025-01-02, so the label is "2025-W01" although the date lies in 2024.
  const std::int64_t days = time::detail::days_from_civil(d.year, d.month, d.day);
  // ISO weekday 1 (Monday) to 7 (Sunday); 1970-01-01 was a Thursday.
  const std::int64_t weekday = ((days % 7) + 7 + 3) % 7 + 1;
  const std::int64_t thursday = days - weekday + 4;  // the week belongs to its Thursday's year
  const std::int64_t iso_year = time::detail::civil_from_days(thursday).year;
  const std::int64_t week = (thursday - time::detail::days_from_civil(iso_year, 1, 1)) / 7 + 1;
  return year_text(iso_year) + "-W" + two_digits(static_cast<unsigned>(week));
}

std::string date_text(std::int64_t year, unsigned month, unsigned day) {
  return year_text(year) + "-" + two_digits(month) + "-" + two_digits(day);
}

// A period that is neither week nor month counts as a day, the same fallback as in bucket_label,
// so window and labels agree.
std::int64_t look_back_seconds(std::string_view period) {
  if (period == kPeriodWeek) return kWeekLookBackSeconds;
  if (period == kPeriodMonth) return kMonthLookBackSeconds;
  return kDayLookBackSeconds;
}

UtcDateTime seconds_before(UtcDateTime t, std::int64_t seconds) {
  return UtcDateTime::from_unix(t.unix_seconds() - seconds, t.subsec_nanos());
}

// Whole seconds from `from` to `to`, truncated toward zero (no overflow for any pair).
std::int64_t whole_seconds_between(UtcDateTime from, UtcDateTime to) {
  // Seconds and nanoseconds are subtracted apart, and the quotient is then corrected when their
  // signs differ. From 10.9 s to 12.1 s, ds is 2 and dn is -800,000,000, so q drops from 2 to 1;
  // the reverse order gives -1.
  const std::int64_t ds = to.unix_seconds() - from.unix_seconds();
  const std::int64_t dn = std::int64_t{to.subsec_nanos()} - std::int64_t{from.subsec_nanos()};
  std::int64_t q = ds + dn / 1'000'000'000;
  const std::int64_t r = dn % 1'000'000'000;
  if (q > 0 && r < 0)
    --q;
  else if (q < 0 && r > 0)
    ++q;
  return q;
}

// As fold fills it, amount is energy; revenue uses only the count and keeps money in a map of its
// own.
struct Bucket {
  std::int64_t amount = 0;
  std::uint64_t count = 0;
};

std::vector<MoneyAmount> money_list(const std::vector<db::CurrencyAmount>& amounts) {
  std::vector<MoneyAmount> out;
  out.reserve(amounts.size());
  for (const auto& a : amounts) out.push_back({a.currency, a.amount});
  return out;
}

// Day totals (their energy and counts) folded into the period's labels, in ascending
// byte order of the label.
std::map<std::string, Bucket> fold(const std::vector<db::DayTotals>& days, std::string_view period) {
  // Zero-filled labels make byte order the same as date order for years 0000 to 9999, so buckets
  // come out oldest first.
  std::map<std::string, Bucket> out;
  for (const auto& d : days) {
    // The first day of a label creates a zeroed bucket, and later days with that label add to it.
    Bucket& b = out[bucket_label(period, d.date)];
    b.amount += d.totals.energy_wh;
    b.count += d.totals.count;
  }
  return out;
}

}  // namespace

// 2025-03-07 becomes "2025-W10", "2025-03" or "2025-03-07". Text that does not parse is its own
// label, so its figures are still counted.
std::string bucket_label(std::string_view period, std::string_view date) {
  const auto d = parse_date(date);
  if (!d) return std::string(date);
  if (period == kPeriodWeek) return iso_week_label(*d);
  if (period == kPeriodMonth) return year_text(d->year) + "-" + two_digits(d->month);
  return date_text(d->year, d->month, d->day);
}

// Goes through the same text form as the database rows, so a key made from a time matches their
// bucket labels.
std::string analytics_date_key(std::string_view period, UtcDateTime t) {
  const auto c = t.civil();
  return bucket_label(period, date_text(c.year, c.month, c.day));
}

AnalyticsService::AnalyticsService(db::DbConnection db,
                                   std::shared_ptr<const charging::session::SessionRegistry> registry,
                                   const time::Clock& clock)
    : queries_(std::move(db)), registry_(std::move(registry)), clock_(clock) {}

db::RepoTask<AnalyticsSummary> AnalyticsService::summary() const {
  const UtcDateTime now = clock_.now();
  const auto civil = now.civil();
  // Both starts come from one clock reading, so they cannot fall on either side of midnight. They
  // are dereferenced unchecked because the date comes from civil() and every month has a first
  // day.
  const UtcDateTime today = *UtcDateTime::from_civil(civil.year, civil.month, civil.day);
  const UtcDateTime month = *UtcDateTime::from_civil(civil.year, civil.month, 1);
  auto figures = co_await queries_.summary(today, month);
  if (!figures) co_return std::unexpected(std::move(figures.error()));
  AnalyticsSummary out;
  out.total_stations = figures->total_stations;
  out.stations_online = registry_->connected_ids().size();
  // More stations can be connected than the query counted; 3 stored and 4 online gives 0, not a
  // negative difference.
  out.stations_offline = out.total_stations >= out.stations_online ? out.total_stations - out.stations_online : 0;
  out.active_transactions = figures->active_transactions;
  out.transactions_today = figures->today.count;
  out.revenue_today = money_list(figures->today_revenue);
  out.revenue_month = money_list(figures->month_revenue);
  out.energy_today_wh = figures->today.energy_wh;
  out.energy_month_wh = figures->month.energy_wh;
  co_return out;
}

db::RepoTask<RevenueResponse> AnalyticsService::revenue(std::optional<std::string> period_in) const {
  const std::string period = period_in.value_or(std::string(kPeriodDay));
  const UtcDateTime since = seconds_before(clock_.now(), look_back_seconds(period));
  auto days = co_await queries_.completed_by_day(since);
  if (!days) co_return std::unexpected(std::move(days.error()));
  RevenueResponse out;
  out.granularity = period;
  // Each bucket holds its transactions' count and an amount per currency.
  std::map<std::string, std::pair<std::uint64_t, std::map<std::string, std::int64_t>>> buckets;
  // Counts come from the day totals and money from the revenue rows; the shared label joins them.
  for (const auto& [label, b] : fold(days->days, period)) buckets[label].first = b.count;
  std::map<std::string, std::int64_t> total;
  for (const auto& r : days->revenue) {
    // Amounts of different currencies are never added together, here or in the total.
    buckets[bucket_label(period, r.date)].second[r.currency] += r.amount;
    total[r.currency] += r.amount;
  }
  for (auto& [label, b] : buckets) {
    RevenueBucket bucket{label, {}, b.first};
    for (const auto& [currency, amount] : b.second) bucket.revenue.push_back({currency, amount});
    out.buckets.push_back(std::move(bucket));
  }
  for (const auto& [currency, amount] : total) out.total_revenue.push_back({currency, amount});
  co_return out;
}

db::RepoTask<EnergyResponse> AnalyticsService::energy(std::optional<std::string> period_in) const {
  const std::string period = period_in.value_or(std::string(kPeriodDay));
  const UtcDateTime since = seconds_before(clock_.now(), look_back_seconds(period));
  auto days = co_await queries_.completed_by_day(since);
  if (!days) co_return std::unexpected(std::move(days.error()));
  EnergyResponse out;
  out.granularity = period;
  for (const auto& [label, b] : fold(days->days, period)) {
    out.buckets.push_back({label, b.amount, b.count});
    // Summed from the buckets themselves, so the total matches what is listed.
    out.total_energy_wh += b.amount;
  }
  co_return out;
}

db::RepoTask<PeakHoursResponse> AnalyticsService::peak_hours(std::optional<std::uint32_t> days) const {
  const UtcDateTime now = clock_.now();
  // Widened before multiplying: the largest 32-bit day count gives about 3.7e14 seconds, which
  // fits in 64 bits.
  const std::int64_t back = std::int64_t{days.value_or(kDefaultPeakDays)} * time::detail::kSecondsPerDay;
  // A window reaching before year 1 takes every transaction: no stored time is older.
  std::optional<UtcDateTime> since = seconds_before(now, back);
  if (since->civil().year < 1) since.reset();
  auto hours = co_await queries_.started_by_hour(since);
  if (!hours) co_return std::unexpected(std::move(hours.error()));
  PeakHoursResponse out;
  out.hours.reserve(24);
  // Starting at 0 with a comparison that accepts equality means that with no transactions the
  // busiest hour ends as 23.
  std::uint64_t best = 0;
  for (std::uint8_t h = 0; h < 24; ++h) {
    const auto& t = (*hours)[h];
    out.hours.push_back({h, t.count, t.energy_wh});
    if (t.count >= best) {  // a tie goes to the later hour
      best = t.count;
      out.busiest_hour = h;
    }
  }
  co_return out;
}

db::RepoTask<StationUptimeResponse> AnalyticsService::station_uptime() const {
  const UtcDateTime now = clock_.now();
  auto rows = co_await queries_.station_totals();
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  // Taken once, after the query, so all rows are judged against the same list.
  const std::vector<std::string> connected = registry_->connected_ids();
  StationUptimeResponse out;
  out.stations.reserve(rows->size());
  for (auto& row : *rows) {
    StationUptimeEntry e;
    // Must run before the next line, which moves row.id away.
    e.is_connected = std::find(connected.begin(), connected.end(), row.id) != connected.end();
    e.charge_point_id = std::move(row.id);
    e.vendor = std::move(row.vendor);
    e.model = std::move(row.model);
    e.status = std::move(row.status);
    e.last_heartbeat = row.last_heartbeat;
    // Without a heartbeat the field keeps its default. The clock was read before the query, so a
    // heartbeat stored meanwhile can be later than now and give zero or a negative number.
    if (row.last_heartbeat) e.seconds_since_heartbeat = whole_seconds_between(*row.last_heartbeat, now);
    e.total_transactions = row.completed_transactions;
    e.total_energy_wh = row.completed_energy_wh;
    out.stations.push_back(std::move(e));
  }
  co_return out;
}

}  // namespace radu::application::analytics
