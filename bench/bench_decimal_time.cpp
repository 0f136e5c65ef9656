// Rates of the date-time readers and writers and of the decimal operations that run
// on every OCPP frame. Prints nanoseconds per operation and operations per second on
// one core (best of five rounds). Usage: bench_decimal_time [iterations per round,
// default 1'000'000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shared/decimal/decimal.hpp"
#include "shared/time/datetime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using radu::decimal::Decimal;
namespace rt = radu::time;

// Writes to a volatile are observable, so the compiler cannot discard the computations whose
// results end up here.
volatile std::uint64_t g_sink = 0;

// Best of five rounds, so that other load on the machine disturbs the figures less.
template <class F>
void run(const char* name, long iterations, F&& op) {
  // A tenth of a round runs untimed first, to fill caches and train branch prediction before the
  // clock starts.
  for (long i = 0; i < iterations / 10; ++i) g_sink = g_sink + op(i);  // warm-up
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    // The results are summed in a plain local, so the timed loop carries no volatile access per
    // operation. The sum goes to the sink only after the clock has been read.
    std::uint64_t acc = 0;
    for (long i = 0; i < iterations; ++i) acc += op(i);
    const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    g_sink = g_sink + acc;
    const double ns = elapsed / static_cast<double>(iterations);
    if (ns < best) best = ns;
  }
  // The rate follows from the best round: 25 ns per operation prints as 40,000,000 ops/s.
  std::printf("%-44s %8.1f ns/op %12.0f ops/s\n", name, best, 1e9 / best);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1'000'000;

  // The benchmarks pick a text with a bit mask instead of a division, so the list lengths must
  // stay powers of two that match their masks: four texts with `& 3`, two with `& 1`, eight with
  // `& 7`. A list made shorter without changing its mask would be read out of bounds.
  const std::vector<std::string_view> texts16 = {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00.123Z",
                                                 "2024-05-01T10:00:00.123456789+02:00", "2024-05-01 10:00:00 UTC"};
  const std::vector<std::string_view> texts201 = {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.123Z",
                                                  "2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00.123456Z"};
  const std::vector<std::string_view> texts_db_rfc = {"2024-03-01T10:00:00+00:00", "2024-03-01T10:00:00.250+00:00"};
  const std::vector<std::string_view> texts_db_forms = {"2024-03-01 10:00", "2024-03-01 10:00:00.5"};
  const std::vector<std::string_view> decimals = {"16.0", "1234.567", "0.000001",   "1.5E-6",
                                                  "230",  "-3.25",    "12345.6789", "1e3"};

  std::printf("date-time readers\n");
  // Index 5 picks text 5 & 3 = 1. A text that the reader refuses adds 0 and the loop goes on, so a
  // refusal does not show in the output.
  run("parse_ocpp16 (4 typical texts)", n, [&](long i) {
    auto r = rt::parse_ocpp16(texts16[static_cast<std::size_t>(i) & 3]);
    return static_cast<std::uint64_t>(r ? r->unix_seconds() : 0);
  });
  run("parse_ocpp201 (4 typical texts)", n, [&](long i) {
    auto r = rt::parse_ocpp201(texts201[static_cast<std::size_t>(i) & 3]);
    return static_cast<std::uint64_t>(r ? r->unix_seconds() : 0);
  });
  run("parse_db (RFC 3339 form)", n, [&](long i) {
    auto r = rt::parse_db(texts_db_rfc[static_cast<std::size_t>(i) & 1]);
    return static_cast<std::uint64_t>(r ? r->unix_seconds() : 0);
  });
  run("parse_db (strftime forms, fallback)", n, [&](long i) {
    auto r = rt::parse_db(texts_db_forms[static_cast<std::size_t>(i) & 1]);
    return static_cast<std::uint64_t>(r ? r->unix_seconds() : 0);
  });

  std::printf("date-time writers\n");
  char buf[rt::kMaxDateTimeText];
  // This is 2024-05-01T10:00:00.120Z. Adding i seconds gives each call a different time to write;
  // a million iterations span about eleven and a half days.
  const rt::UtcDateTime base = rt::UtcDateTime::from_unix(1'714'557'600, 120'000'000);
  // Adding one written character makes the result depend on the buffer's content and not just on
  // the returned number. In a text laid out as 2024-05-01T10:00:00, index 18 is the last digit of
  // the seconds.
  run("write_ocpp16", n, [&](long i) {
    return rt::write_ocpp16(base + std::chrono::seconds(i), buf) + static_cast<std::uint64_t>(buf[18]);
  });
  run("write_ocpp201", n, [&](long i) {
    return rt::write_ocpp201(base + std::chrono::seconds(i), buf) + static_cast<std::uint64_t>(buf[18]);
  });
  run("write_db", n,
      [&](long i) { return rt::write_db(base + std::chrono::seconds(i), buf) + static_cast<std::uint64_t>(buf[18]); });
  run("format_ocpp16 (std::string)", n,
      [&](long i) { return rt::format_ocpp16(base + std::chrono::seconds(i)).size(); });
  // The manual clock and the system clock are measured side by side, so the difference between the
  // two lines shows what reading the system time adds.
  const rt::ManualClock manual;
  run("now() through the Clock interface (manual)", n,
      [&](long) { return static_cast<std::uint64_t>(rt::now(manual).unix_seconds()); });
  run("now() through the Clock interface (system)", n,
      [&](long) { return static_cast<std::uint64_t>(rt::now().subsec_nanos()); });

  std::printf("decimal\n");
  run("Decimal::parse (8 typical texts)", n, [&](long i) {
    auto d = Decimal::parse(decimals[static_cast<std::size_t>(i) & 7]);
    return static_cast<std::uint64_t>(d ? d->scale() : 0);
  });
  // Without the point, the digits are 2^96 - 1, the largest integer that fits in 96 bits.
  run("Decimal::parse (29 digits, scale 28)", n, [&](long) {
    auto d = Decimal::parse("7.9228162514264337593543950335");
    return static_cast<std::uint64_t>(d ? d->scale() : 0);
  });
  // Parsed ahead of the timed loops, so the operations below are measured without parsing.
  // `value()` throws on a refused text, so a bad entry ends the program here.
  std::vector<Decimal> parsed;
  for (auto t : decimals) parsed.push_back(Decimal::parse(t).value());
  char dbuf[Decimal::kMaxTextLength];
  run("Decimal::write_to", n, [&](long i) { return parsed[static_cast<std::size_t>(i) & 7].write_to(dbuf); });
  const Decimal big = Decimal::parse("-7.9228162514264337593543950335").value();
  run("Decimal::write_to (29 digits)", n, [&](long) { return big.write_to(dbuf); });
  // The second operand lies three places further on, wrapping at eight, so a value never meets its
  // own entry. For i = 0 this adds 16.0 and 1.5E-6; for i = 5 it adds -3.25 and 16.0.
  run("Decimal::add (mixed scales)", n, [&](long i) {
    auto r = parsed[static_cast<std::size_t>(i) & 7].add(parsed[static_cast<std::size_t>(i + 3) & 7]);
    return static_cast<std::uint64_t>(r ? r->scale() : 0);
  });
  run("Decimal::mul", n, [&](long i) {
    auto r = parsed[static_cast<std::size_t>(i) & 7].mul(parsed[static_cast<std::size_t>(i + 3) & 7]);
    return static_cast<std::uint64_t>(r ? r->scale() : 0);
  });
  // Runs a quarter of the iterations; the printed time is still per operation. None of the eight
  // values is zero, so no pair divides by zero.
  run("Decimal::div", n / 4, [&](long i) {
    auto r = parsed[static_cast<std::size_t>(i) & 7].div(parsed[static_cast<std::size_t>(i + 3) & 7]);
    return static_cast<std::uint64_t>(r ? r->scale() : 0);
  });
  // The list mixes values that lose digits, such as 1234.567 becoming 1234.57, with values like
  // 230 that have nothing to round off.
  run("Decimal::round(2, HalfAwayFromZero)", n, [&](long i) {
    auto r = parsed[static_cast<std::size_t>(i) & 7].round(2, radu::decimal::RoundingMode::HalfAwayFromZero);
    return static_cast<std::uint64_t>(r ? r->scale() : 0);
  });
  run("Decimal compare", n, [&](long i) {
    return static_cast<std::uint64_t>(parsed[static_cast<std::size_t>(i) & 7] <
                                      parsed[static_cast<std::size_t>(i + 3) & 7]);
  });
  run("Decimal::to_double", n,
      [&](long i) { return static_cast<std::uint64_t>(parsed[static_cast<std::size_t>(i) & 7].to_double() * 1000); });
  // Cycles through sixteen inputs from 230.5 to 234.25 in steps of 0.25, all of which a binary
  // double holds exactly.
  run("Decimal::from_double (230.5 .. )", n / 4, [&](long i) {
    auto d = Decimal::from_double(230.5 + static_cast<double>(i & 15) * 0.25);
    return static_cast<std::uint64_t>(d ? d->scale() : 0);
  });
  return 0;
}
