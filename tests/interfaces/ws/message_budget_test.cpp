#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interfaces/ws/message_budget.hpp"

namespace radu::ws {
namespace {

using Step = MessageBudget::Step;

// Three connections under a budget of 100 bytes, each counting the times it was told to
// close and to resume.
struct BudgetFixture {
  std::shared_ptr<MessageBudget> budget = std::make_shared<MessageBudget>(100);
  std::vector<int> closed = std::vector<int>(3, 0);
  std::vector<int> resumed = std::vector<int>(3, 0);
  std::vector<MessageBudget::Place> places;

  BudgetFixture() {
    for (int i = 0; i < 3; ++i) places.push_back(budget->join([this, i] { ++closed[i]; }, [this, i] { ++resumed[i]; }));
  }
};

TEST(MessageBudget, PastTheBudgetTheConnectionHoldingTheMostIsTakenOut) {
  BudgetFixture f;
  EXPECT_EQ(f.places[0].hold(60), Step::go);
  EXPECT_EQ(f.places[1].hold(30), Step::go);
  EXPECT_EQ(f.budget->held(), 90u);
  // The caller holding the most is told by the answer itself (its function is not called)
  // and its memory leaves the count at once.
  EXPECT_EQ(f.places[2].hold(90), Step::close);
  EXPECT_EQ(f.closed, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(f.budget->held(), 90u);
  EXPECT_EQ(f.places[2].hold(0), Step::close);
  EXPECT_EQ(f.places[1].hold(40), Step::go);
  EXPECT_EQ(f.budget->held(), 100u);
}

// What a connection taken out still holds counts until it gives it back: another's step
// that would go past the budget meanwhile waits, and is resumed once the memory is back.
TEST(MessageBudget, TheMemoryOfAConnectionTakenOutCountsUntilGivenBack) {
  BudgetFixture f;
  EXPECT_EQ(f.places[0].hold(60), Step::go);
  EXPECT_EQ(f.places[1].hold(30), Step::go);
  // Connection 2 goes past the budget: connection 0 holds the most and is told to close.
  EXPECT_EQ(f.places[2].hold(20), Step::wait);
  EXPECT_EQ(f.closed, (std::vector<int>{1, 0, 0}));
  // Its 60 bytes are not given back yet; connection 2 still counts what it held before.
  EXPECT_EQ(f.budget->held(), 90u);
  EXPECT_EQ(f.budget->releasing(), 60u);
  EXPECT_EQ(f.places[1].hold(41), Step::wait);
  EXPECT_EQ(f.resumed, (std::vector<int>{0, 0, 0}));
  // A step that does not grow never waits (and it waits no more).
  EXPECT_EQ(f.places[1].hold(30), Step::go);
  // Taken out, it is told to close whatever it asks; giving its memory back resumes the
  // waiting ones once.
  EXPECT_EQ(f.places[0].hold(70), Step::close);
  EXPECT_EQ(f.budget->held(), 90u);
  EXPECT_EQ(f.places[0].hold(0), Step::close);
  EXPECT_EQ(f.budget->held(), 30u);
  EXPECT_EQ(f.budget->releasing(), 0u);
  EXPECT_EQ(f.resumed, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(f.places[2].hold(20), Step::go);
  EXPECT_EQ(f.places[1].hold(40), Step::go);
  EXPECT_EQ(f.budget->held(), 60u);
  EXPECT_EQ(f.resumed, (std::vector<int>{0, 0, 1}));
}

// The waiting ones are also resumed when the connection taken out leaves without a word,
// and a waiting connection taken out in turn is told to close, not resumed.
TEST(MessageBudget, ALeavingConnectionResumesAndAWaiterTakenOutIsClosed) {
  BudgetFixture f;
  EXPECT_EQ(f.places[0].hold(50), Step::go);
  EXPECT_EQ(f.places[1].hold(45), Step::go);
  EXPECT_EQ(f.places[2].hold(10), Step::wait);  // 0 is taken out
  EXPECT_EQ(f.places[1].hold(56), Step::wait);
  f.places[0].leave();
  EXPECT_EQ(f.resumed, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(f.budget->held(), 45u);
  EXPECT_EQ(f.places[1].hold(95), Step::go);
  EXPECT_EQ(f.places[2].hold(10), Step::wait);  // 1 is taken out, 2 waits for its 95 bytes
  EXPECT_EQ(f.closed, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(f.places[1].hold(0), Step::close);
  EXPECT_EQ(f.resumed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(f.places[2].hold(10), Step::go);
}

TEST(MessageBudget, AFinishedMessageAndALeavingConnectionGiveTheirBytesBack) {
  BudgetFixture f;
  EXPECT_EQ(f.places[0].hold(70), Step::go);
  EXPECT_EQ(f.places[0].hold(0), Step::go);  // its message is done
  EXPECT_EQ(f.places[1].hold(90), Step::go);
  f.places[1].leave();
  EXPECT_FALSE(f.places[1].joined());
  EXPECT_EQ(f.budget->held(), 0u);
  {
    auto moved = std::move(f.places[2]);
    EXPECT_EQ(moved.hold(100), Step::go);
  }  // gone with its place
  EXPECT_EQ(f.budget->held(), 0u);
  EXPECT_EQ(f.places[0].hold(100), Step::go);
  EXPECT_EQ(f.closed, (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace radu::ws
