// A charge point registration whose write fails returns the failure (a first boot whose
// insert loses to a concurrent boot of the same id, or any refused write); under the
// sanitizers this also shows that the failure's error value is released exactly once.
#include <gtest/gtest.h>

#include "application/charging/services/charge_point.hpp"
#include "service_fixture.hpp"

namespace radu::application::charging::services::testing {
namespace {

TEST_F(ServiceTest, RegistrationWhoseWriteFailsReturnsTheFailure) {
  ChargePointRegistration reg;
  reg.charge_point_id = "CP-REFUSED";
  reg.vendor = "Vendor";
  reg.model = "Model";
  exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON charge_points BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto first = await(service_->register_charge_point(reg));
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().to_string().find("refused"), std::string::npos) << first.error().to_string();
  exec("DROP TRIGGER refuse_insert");
  ASSERT_TRUE(await(service_->register_charge_point(reg)));
  exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON charge_points BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(await(service_->register_charge_point(reg)));
}

}  // namespace
}  // namespace radu::application::charging::services::testing
