// Bounded random-input tests: mutated date-time texts never crash a reader, every
// accepted text round-trips through the writers, and the strict rule's texts are read
// the same by the relaxed rule (which the 1.6 reader's fast path relies on).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shared/time/datetime.hpp"

namespace radu::time {
namespace {

std::string mutate(std::mt19937_64& rng, std::string s) {
  static constexpr std::string_view kAlphabet = "0123456789-+:.TtZz UuCc\t\xE2\x88\x92\xC2\xA0x";
  const int edits = static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    const char c = kAlphabet[rng() % kAlphabet.size()];
    switch (rng() % 4) {
      case 0: s.insert(pos, 1, c); break;
      case 1:
        if (pos < s.size()) s.erase(pos, 1);
        break;
      case 2:
        if (pos < s.size()) s[pos] = c;
        break;
      default: s = s.substr(0, pos); break;
    }
  }
  return s;
}

TEST(RandomInput, ReadersAreTotalAndConsistent) {
  std::mt19937_64 rng(7);
  const std::string seeds[] = {
      "2024-05-01T10:00:00Z",
      "2024-05-01T10:00:00.123456789+02:00",
      "2024-05-01 10:00:00 UTC",
      "+262142-12-31T23:59:59-01:00",
      "2016-12-31T23:59:60.5Z",
      "2024-03-01 10:00",
      "2024-03-01T15:00:00+05:00",
      "0000-01-01T00:00:00\xE2\x88\x92"
      "23:59",
  };
  int accepted16 = 0, accepted201 = 0, accepted_db = 0;
  for (int i = 0; i < 200'000; ++i) {
    const std::string text = mutate(rng, seeds[rng() % std::size(seeds)]);
    const auto r16 = parse_ocpp16(text);
    const auto r201 = parse_ocpp201(text);
    const auto rdb = parse_db(text);
    if (r201) {
      ++accepted201;
      ASSERT_TRUE(r16.has_value()) << text;
      ASSERT_EQ(*r16, *r201) << text;
      ASSERT_TRUE(rdb.has_value()) << text;
      ASSERT_EQ(*rdb, *r201) << text;
    }
    for (const auto* r : {&r16, &r201, &rdb}) {
      if (!*r) continue;
      const UtcDateTime t = **r;
      ASSERT_EQ(parse_ocpp16(format_ocpp16(t)), t) << text;
      ASSERT_EQ(parse_db(format_db(t)), t) << text;
    }
    accepted16 += r16 ? 1 : 0;
    accepted_db += rdb ? 1 : 0;
  }
  // The mutations keep a fair share of the texts valid.
  EXPECT_GT(accepted16, 10'000);
  EXPECT_GT(accepted201, 10'000);
  EXPECT_GT(accepted_db, 10'000);
}

TEST(RandomInput, ArbitraryBytes) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100'000; ++i) {
    std::string text(rng() % 48, '\0');
    for (auto& c : text) c = static_cast<char>(rng());
    (void)parse_ocpp16(text);
    (void)parse_ocpp201(text);
    (void)parse_db(text);
  }
}

}  // namespace
}  // namespace radu::time
