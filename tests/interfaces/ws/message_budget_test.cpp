#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interfaces/ws/message_budget.hpp"

namespace radu::ws {
namespace {

// Three connections under a budget of 100 bytes, each counting the times it was told to close.
struct BudgetFixture {
  std::shared_ptr<MessageBudget> budget = std::make_shared<MessageBudget>(100);
  std::vector<int> closed = std::vector<int>(3, 0);
  std::vector<MessageBudget::Place> places;

  BudgetFixture() {
    for (int i = 0; i < 3; ++i) places.push_back(budget->join([this, i] { ++closed[i]; }));
  }
};

TEST(MessageBudget, PastTheBudgetTheConnectionHoldingTheMostIsTakenOut) {
  BudgetFixture f;
  EXPECT_TRUE(f.places[0].hold(60));
  EXPECT_TRUE(f.places[1].hold(30));
  EXPECT_EQ(f.budget->held(), 90u);
  // Connection 2 goes past the budget: connection 0 holds the most and is told to close.
  EXPECT_TRUE(f.places[2].hold(20));
  EXPECT_EQ(f.closed, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(f.budget->held(), 50u);
  // Taken out, it counts no more, whatever it asks.
  EXPECT_FALSE(f.places[0].hold(10));
  EXPECT_FALSE(f.places[0].hold(0));
  EXPECT_EQ(f.budget->held(), 50u);
  // The caller holding the most is told by the answer itself (its function is not called).
  EXPECT_FALSE(f.places[2].hold(90));
  EXPECT_EQ(f.closed, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(f.budget->held(), 30u);
  EXPECT_TRUE(f.places[1].hold(100));
}

TEST(MessageBudget, AFinishedMessageAndALeavingConnectionGiveTheirBytesBack) {
  BudgetFixture f;
  EXPECT_TRUE(f.places[0].hold(70));
  EXPECT_TRUE(f.places[0].hold(0));  // its message is done
  EXPECT_TRUE(f.places[1].hold(90));
  f.places[1].leave();
  EXPECT_FALSE(f.places[1].joined());
  EXPECT_EQ(f.budget->held(), 0u);
  {
    auto moved = std::move(f.places[2]);
    EXPECT_TRUE(moved.hold(100));
  }  // gone with its place
  EXPECT_EQ(f.budget->held(), 0u);
  EXPECT_TRUE(f.places[0].hold(100));
  EXPECT_EQ(f.closed, (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace radu::ws
