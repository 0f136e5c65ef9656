// Two first uses of one unknown id tag at once: the one whose registration loses the
// race still gets a usable tag (seen end to end when several charge points start their
// first transactions with the same new tag together).
#include <gtest/gtest.h>

#include "application/charging/services/charge_point.hpp"
#include "service_fixture.hpp"

namespace radu::application::charging::services::testing {
namespace {

// Registers the tag itself right after its first lookup missed, as a concurrent caller
// would between that lookup and the service's own insert.
class RacingIdTags final : public db::IdTagRepository {
 public:
  explicit RacingIdTags(std::shared_ptr<db::IdTagRepository> inner) : inner_(std::move(inner)) {}
  db::RepoTask<bool> record_use(std::string_view tag) const override { return inner_->record_use(tag); }
  db::RepoTask<std::optional<std::string>> authorize(std::string_view tag) const override {
    return authorize_racing(std::string(tag));
  }
  db::RepoTask<void> create(std::string_view tag) const override { return inner_->create(tag); }
  db::RepoTask<void> remove(std::string_view tag) const override { return inner_->remove(tag); }
  db::RepoTask<std::optional<std::string>> find_by_id_tag(std::string_view tag) const override {
    return inner_->find_by_id_tag(tag);
  }

 private:
  db::RepoTask<std::optional<std::string>> authorize_racing(std::string tag) const {
    auto found = co_await inner_->authorize(tag);
    if (found && !*found && !raced_) {
      raced_ = true;
      auto other = co_await inner_->create(tag);
      EXPECT_TRUE(other);
    }
    co_return found;
  }
  std::shared_ptr<db::IdTagRepository> inner_;
  mutable bool raced_ = false;
};

class RacingProvider final : public db::RepositoryProvider {
 public:
  explicit RacingProvider(std::shared_ptr<db::RepositoryProvider> inner)
      : inner_(std::move(inner)), tags_(std::make_shared<RacingIdTags>(inner_->id_tags())) {}
  std::shared_ptr<db::ChargePointRepository> charge_points() const override { return inner_->charge_points(); }
  std::shared_ptr<db::TransactionRepository> transactions() const override { return inner_->transactions(); }
  std::shared_ptr<db::BillingRepository> billing() const override { return inner_->billing(); }
  std::shared_ptr<db::IdTagRepository> id_tags() const override { return tags_; }
  std::shared_ptr<db::ReservationRepository> reservations() const override { return inner_->reservations(); }
  std::shared_ptr<db::ChargingProfileRepository> charging_profiles() const override {
    return inner_->charging_profiles();
  }

 private:
  std::shared_ptr<db::RepositoryProvider> inner_;
  std::shared_ptr<RacingIdTags> tags_;
};

TEST_F(ServiceTest, EnsureIdTagSucceedsWhenAConcurrentCallerRegisteredTheTagFirst) {
  auto racing = ChargePointService::create(std::make_shared<RacingProvider>(repos_), clock_);
  auto ensured = await(racing->ensure_id_tag("SHARED"));
  ASSERT_TRUE(ensured) << ensured.error().to_string();
  EXPECT_EQ(*ensured, "Accepted");
  EXPECT_EQ(value("SELECT count(*) FROM id_tags WHERE id_tag = 'SHARED'"), "1");
}

}  // namespace
}  // namespace radu::application::charging::services::testing
