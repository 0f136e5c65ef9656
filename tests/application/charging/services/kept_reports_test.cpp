// The reports kept through a storage failure: the latest of each key is kept, a recovery
// pass never leaves an older report stored over a newer one that raced it, and one
// station's flood of connectors never takes its neighbours' room.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "application/charging/services/kept_reports.hpp"

namespace radu::application::charging::services {
namespace {

using KeptStatusTable = KeptReports<std::pair<std::string, int>, std::string>;
using KeptOutcome = KeptStatusTable::Outcome;

const std::pair<std::string, int> kKeptTestConnector{"CP1", 1};

// The store the pass and the live reports write to, in the order their writes land.
struct KeptLandedWrites {
  std::vector<std::string> landed;
  void land(const std::string& value) { landed.push_back(value); }
};

TEST(KeptReports, TheLatestReportOfAKeyIsKeptWhicheverWriteFailsFirst) {
  KeptStatusTable kept(100, 10);
  const auto preparing = kept.begin(kKeptTestConnector, "Preparing");
  const auto charging = kept.begin(kKeptTestConnector, "Charging");
  // The later report's failure comes back first: the earlier one does not replace it.
  EXPECT_EQ(kept.end(kKeptTestConnector, "Charging", charging, false), KeptOutcome::kept);
  EXPECT_EQ(kept.end(kKeptTestConnector, "Preparing", preparing, false), KeptOutcome::kept);
  auto claimed = kept.claim(kKeptTestConnector);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->value, "Charging");
  EXPECT_TRUE(kept.settle(kKeptTestConnector, claimed->number));
  EXPECT_EQ(kept.size(), 0u);

  // A report stored after one was kept ends it: the stored one is the latest.
  kept.end(kKeptTestConnector, "Faulted", kept.begin(kKeptTestConnector, "Faulted"), false);
  EXPECT_EQ(kept.end(kKeptTestConnector, "Available", kept.begin(kKeptTestConnector, "Available"), true), KeptOutcome::settled);
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_FALSE(kept.claim(kKeptTestConnector));
}

// A live report that begins while the pass writes the kept one: whichever write lands
// last, the pass writes the live report's value after it, so the latest is what stays.
TEST(KeptReports, ALiveReportDuringThePassesWriteIsTheOneLeftStored) {
  struct Case {
    const char* what;
    bool live_lands_first;  // the live write lands before the pass's stale one
    bool live_ends_before_settle;
  };
  const Case cases[] = {
      {"live lands first, ends before the pass settles", true, true},
      {"live lands first, ends after the pass settles", true, false},
      {"pass lands first, live ends before it settles", false, true},
      {"pass lands first, live ends after it settles", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeptStatusTable kept(100, 10);
    KeptLandedWrites store;
    kept.end(kKeptTestConnector, "Charging", kept.begin(kKeptTestConnector, "Charging"), false);

    auto claimed = kept.claim(kKeptTestConnector);
    ASSERT_TRUE(claimed);
    const auto live = kept.begin(kKeptTestConnector, "Finishing");  // before either write lands
    if (c.live_lands_first) {
      store.land("Finishing");
      store.land(claimed->value);
    } else {
      store.land(claimed->value);
      store.land("Finishing");
    }
    if (c.live_ends_before_settle) kept.end(kKeptTestConnector, "Finishing", live, true);
    bool settled = kept.settle(kKeptTestConnector, claimed->number);
    if (!c.live_ends_before_settle) kept.end(kKeptTestConnector, "Finishing", live, true);
    while (!settled) {
      claimed = kept.claim(kKeptTestConnector);
      ASSERT_TRUE(claimed);
      store.land(claimed->value);
      settled = kept.settle(kKeptTestConnector, claimed->number);
    }
    ASSERT_FALSE(store.landed.empty());
    EXPECT_EQ(store.landed.back(), "Finishing") << ::testing::PrintToString(store.landed);
    EXPECT_EQ(kept.size(), 0u);
  }
}

TEST(KeptReports, AFailedPassKeepsTheReportForTheNext) {
  KeptStatusTable kept(100, 10);
  kept.end(kKeptTestConnector, "Charging", kept.begin(kKeptTestConnector, "Charging"), false);
  auto claimed = kept.claim(kKeptTestConnector);
  ASSERT_TRUE(claimed);
  kept.release(kKeptTestConnector);
  // Released: a live report stored now ends it, as outside a pass.
  EXPECT_EQ(kept.size(), 1u);
  kept.end(kKeptTestConnector, "Available", kept.begin(kKeptTestConnector, "Available"), true);
  EXPECT_EQ(kept.size(), 0u);
}

TEST(KeptReports, OneStationsConnectorsAndTheWholeAreBounded) {
  KeptStatusTable kept(6, 3);
  for (int n = 1; n <= 5; ++n) {
    const std::pair<std::string, int> key{"FLOOD", n};
    const auto outcome = kept.end(key, "Available", kept.begin(key, "Available"), false);
    EXPECT_EQ(outcome, n <= 3 ? KeptOutcome::kept : KeptOutcome::refused) << n;
  }
  EXPECT_EQ(kept.refused(), 2u);
  // A neighbour still has room; a kept key takes its newer report past the bound.
  const std::pair<std::string, int> neighbour{"CP2", 1};
  EXPECT_EQ(kept.end(neighbour, "Faulted", kept.begin(neighbour, "Faulted"), false), KeptOutcome::kept);
  const std::pair<std::string, int> flood1{"FLOOD", 1};
  EXPECT_EQ(kept.end(flood1, "Charging", kept.begin(flood1, "Charging"), false), KeptOutcome::kept);
  EXPECT_EQ(kept.claim(flood1)->value, "Charging");
  // The whole bound: three more stations fill it.
  for (const char* id : {"CP3", "CP4", "CP5"}) {
    const std::pair<std::string, int> key{id, 1};
    (void)kept.end(key, "Available", kept.begin(key, "Available"), false);
  }
  EXPECT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept.refused(), 3u);
  // A settled key frees its group's room.
  ASSERT_TRUE(kept.settle(flood1, kept.claim(flood1)->number));
  const std::pair<std::string, int> flood4{"FLOOD", 4};
  EXPECT_EQ(kept.end(flood4, "Available", kept.begin(flood4, "Available"), false), KeptOutcome::kept);
}

}  // namespace
}  // namespace radu::application::charging::services
