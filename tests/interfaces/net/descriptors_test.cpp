#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "interfaces/net/descriptors.hpp"

namespace radu::net {
namespace {

TEST(DescriptorBudget, TheCapsAndTheReserveFitWithinTheLimit) {
  struct Case {
    std::optional<std::uint64_t> limit;
    DescriptorNeeds needs;
    std::size_t rest;
    std::size_t ocpp;
    std::uint64_t reserve;
  };
  constexpr auto kNoCap = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      // No limit: the REST cap as set, no cap on stations.
      {std::nullopt, {10000, 16, 10}, 10000, kNoCap, 0},
      // 64 + 3 x 16 loops + 3 x 10 database connections = 142 reserved; of 1,058 left the
      // REST connections take a quarter, the stations the rest.
      {1200, {10000, 16, 10}, 264, 794, 142},
      // A large limit: a sixteenth is reserved, the REST cap stays as set, the stations
      // take what it leaves.
      {1048576, {10000, 16, 10}, 10000, 973040, 65536},
      // A REST cap set below its quarter leaves the rest to the stations.
      {1200, {10, 16, 10}, 10, 1048, 142},
      // Nothing left after the reserve: one connection each.
      {100, {10000, 16, 10}, 1, 1, 142},
      {1200, {0, 0, 0}, 1, 1124, 75},
  };
  for (const auto& c : cases) {
    const auto budget = share_descriptors(c.limit, c.needs);
    const std::uint64_t limit = c.limit.value_or(0);
    EXPECT_EQ(budget.rest_cap, c.rest) << limit;
    EXPECT_EQ(budget.ocpp_cap, c.ocpp) << limit;
    EXPECT_EQ(budget.reserve, c.reserve) << limit;
    if (c.limit && *c.limit > budget.reserve + 2) {
      EXPECT_LE(budget.rest_cap + budget.ocpp_cap + budget.reserve, *c.limit) << limit;
    }
  }
}

TEST(DescriptorBudget, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max == RLIM_INFINITY || original.rlim_max < 128) GTEST_SKIP() << "no finite hard limit to raise to";
  rlimit lowered = original;
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const auto raised = raise_descriptor_limit();
  EXPECT_TRUE(raised.error.empty()) << raised.error;
  EXPECT_EQ(raised.soft_before, std::optional<std::uint64_t>(64));
  EXPECT_EQ(raised.soft, std::optional<std::uint64_t>(original.rlim_max));
  EXPECT_EQ(raised.hard, std::optional<std::uint64_t>(original.rlim_max));
  EXPECT_EQ(descriptor_limit(), raised.soft);
  // Raised already: left as it is.
  const auto again = raise_descriptor_limit();
  EXPECT_EQ(again.soft_before, again.soft);
  ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace radu::net
