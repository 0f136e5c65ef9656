/*
 * Tests the process-wide metrics registry and its text output. Counters, gauges and histograms are
 * found or created by name and labels, changed, and then looked for in the rendered text. Since
 * the registry outlives each test, starting values are read first or fresh labels used, and only
 * the change is checked. The text writer itself is compared with the Prometheus library's
 * serializer on a separate registry.
 */
#include "shared/metrics/metrics.hpp"

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <prometheus/registry.h>
#include <prometheus/summary.h>
#include <prometheus/text_serializer.h>

namespace radu::metrics {
namespace {

using ::testing::HasSubstr;

// Whole numbers as the exposition writes them.
std::string fmt_number(double v) { return std::to_string(static_cast<long long>(v)); }

// The registry lives for the whole process, so the tests check changes, not totals
// (they also pass when repeated in one process).
std::string line(std::string_view series, double value) { return std::string(series) + " " + fmt_number(value) + "\n"; }

TEST(Metrics, InstalledOnceAndKeptAcrossInstalls) {
  // The counter is taken before this test calls install(), and its count must survive both calls.
  auto& kept = counter("radu_test_kept_total");
  double before = kept.Value();
  kept.Increment(2);
  auto first = install();
  auto second = install();
  EXPECT_TRUE(installed());
  // Whichever test installed first, only one call in the process reports it.
  EXPECT_FALSE(second.newly_installed);
  // Compared by address: both installs and handle() must lead to one registry, or series would be
  // split between outputs.
  EXPECT_EQ(&first.handle.registry(), &second.handle.registry());
  EXPECT_EQ(&handle().registry(), &first.handle.registry());
  // Looked up again by name, this is the same series as kept: 2 from above plus 1 here gives
  // before + 3.
  counter("radu_test_kept_total").Increment();
  EXPECT_THAT(second.handle.render_text(), HasSubstr(line("radu_test_kept_total", before + 3)));
}

TEST(Metrics, CountersWithLabelsRender) {
  // The first use of a name fixes its help text.
  double hb = counter("radu_test_events_total", {{"type", "heartbeat_received"}}, "Events published").Value();
  double boot = counter("radu_test_events_total", {{"type", "boot_notification"}}).Value();
  // The help text passed here differs from the first one and must not replace it, nor start a
  // second family.
  counter("radu_test_events_total", {{"type", "heartbeat_received"}}, "ignored").Increment();
  counter("radu_test_events_total", {{"type", "heartbeat_received"}}).Increment();
  counter("radu_test_events_total", {{"type", "boot_notification"}}).Increment();
  auto text = render_text();
  EXPECT_THAT(text, HasSubstr("# HELP radu_test_events_total Events published\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE radu_test_events_total counter\n"));
  EXPECT_THAT(text, HasSubstr(line("radu_test_events_total{type=\"heartbeat_received\"}", hb + 2)));
  EXPECT_THAT(text, HasSubstr(line("radu_test_events_total{type=\"boot_notification\"}", boot + 1)));
}

TEST(Metrics, GaugesAndHistograms) {
  // Set() gives an absolute value, so 3 less 1 is 2 however often the test runs in one process.
  auto& g = gauge("radu_test_connected");
  g.Set(3);
  g.Decrement();
  // A fresh label value per run keeps the histogram's counts exact.
  static int run = 0;
  std::string action = "Reset" + std::to_string(run++);
  // 0.5 lies above 0.1 and below 1.0. Buckets are cumulative, so le="0.1" stays at 0 and le="1"
  // counts 1.
  histogram("radu_test_latency_seconds", {{"action", action}}, {0.1, 1.0}).Observe(0.5);
  auto text = render_text();
  EXPECT_THAT(text, HasSubstr("radu_test_connected 2\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE radu_test_latency_seconds histogram\n"));
  std::string l = "{action=\"" + action + "\"";
  EXPECT_THAT(text, HasSubstr("radu_test_latency_seconds_bucket" + l + ",le=\"0.1\"} 0\n"));
  EXPECT_THAT(text, HasSubstr("radu_test_latency_seconds_bucket" + l + ",le=\"1\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("radu_test_latency_seconds_count" + l + "} 1\n"));
  // Without boundaries the default ones apply; they include 0.005, and 0.003 falls under it.
  histogram("radu_test_default_buckets", {{"run", action}}).Observe(0.003);
  EXPECT_THAT(render_text(), HasSubstr("radu_test_default_buckets_bucket{run=\"" + action + "\",le=\"0.005\"} 1\n"));
}

// The exposition is written byte for byte as the library's own serializer writes it:
// help and type lines, label escapes, counters, gauges, summaries, histograms with their
// "+Inf" bucket, and numbers that need all their digits, an exponent or a sign.
TEST(Metrics, TextIsTheLibrarySerializersText) {
  // A local registry keeps these families out of the process-wide one, and the names can be reused
  // on each run.
  prometheus::Registry registry;
  auto& counters = prometheus::BuildCounter().Name("t_requests_total").Help("Requests \\ served").Register(registry);
  // The label value holds a quote, a backslash and a line break, each of which needs escaping in
  // the text format.
  counters.Add({{"path", "/a\"b\\c\nd"}, {"method", "GET"}}).Increment(3);
  counters.Add({}).Increment(0.1);
  auto& gauges = prometheus::BuildGauge().Name("t_level").Register(registry);
  gauges.Add({{"k", "v"}}).Set(-1.0 / 3.0);
  gauges.Add({{"k", "big"}}).Set(1.5e300);
  gauges.Add({{"k", "small"}}).Set(2.5e-7);
  gauges.Add({{"k", "nan"}}).Set(std::numeric_limits<double>::quiet_NaN());
  gauges.Add({{"k", "inf"}}).Set(-std::numeric_limits<double>::infinity());
  auto& histograms = prometheus::BuildHistogram().Name("t_seconds").Help("Time").Register(registry);
  auto& h = histograms.Add({{"path", "/x"}}, prometheus::Histogram::BucketBoundaries{0.005, 0.1, 2.5, 10});
  // Counted cumulatively, the five values give 1 up to 0.005, 3 up to 0.1, still 3 up to 2.5, 4 up
  // to 10 and 5 in "+Inf", as 42 exceeds every boundary.
  for (double v : {0.001, 0.05, 0.05, 3.0, 42.0}) h.Observe(v);
  // These boundaries already end in infinity, the case where a writer that adds "+Inf" by itself
  // would write that bucket twice.
  histograms.Add({{"path", "/y"}}, prometheus::Histogram::BucketBoundaries{1, std::numeric_limits<double>::infinity()})
      .Observe(0.5);
  auto& summaries = prometheus::BuildSummary().Name("t_sizes").Register(registry);
  summaries.Add({}, prometheus::Summary::Quantiles{{0.5, 0.05}, {0.99, 0.001}}).Observe(7);

  // Collected once, so both writers work from the same snapshot and a difference can only come
  // from the writing.
  const auto families = registry.Collect();
  EXPECT_EQ(to_text(families), prometheus::TextSerializer().Serialize(families));
  EXPECT_THAT(to_text(families), HasSubstr("t_seconds_bucket{path=\"/x\",le=\"+Inf\"} 5\n"));
}

TEST(Metrics, SameNameWithAnotherTypeIsAnError) {
  counter("radu_test_typed_total");
  // A name belongs to the type of its first use; handing back a gauge for a counter's name would
  // give one family two types.
  EXPECT_THROW(gauge("radu_test_typed_total"), std::logic_error);
}

TEST(Metrics, ConcurrentUpdatesAreCounted) {
  double w0 = counter("radu_test_concurrent_total", {{"worker", "0"}}).Value();
  double w1 = counter("radu_test_concurrent_total", {{"worker", "1"}}).Value();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 1000; ++i) {
        // The series is looked up on every pass, so the lookup runs concurrently as well as the
        // increment. Eight threads share two labels by t % 2: four threads of 1000 make 4000 for
        // each.
        counter("radu_test_concurrent_total", {{"worker", std::to_string(t % 2)}}).Increment();
      }
    });
  }
  // All threads must be done before rendering, or the totals could still be short.
  for (auto& t : threads) t.join();
  auto text = render_text();
  EXPECT_THAT(text, HasSubstr(line("radu_test_concurrent_total{worker=\"0\"}", w0 + 4000)));
  EXPECT_THAT(text, HasSubstr(line("radu_test_concurrent_total{worker=\"1\"}", w1 + 4000)));
}

}  // namespace
}  // namespace radu::metrics
