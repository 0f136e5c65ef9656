#include "application/charging/handlers/ocpp_v201/adapter.hpp"

#include <gtest/gtest.h>

#include "application/charging/services/service_fixture.hpp"  // tests/ include root
#include "shared/json/parse.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {
namespace {

class V201AdapterTest : public services::testing::ServiceTest {};

TEST_F(V201AdapterTest, EveryHandlerGetsItsOwnStateOverTheSharedServices) {
  auto registry = session::SessionRegistry::create();
  auto sender = commands::CommandSender::create(registry);
  auto bus = application::events::EventBus::create();
  auto reports = services::DeviceReportStore::create(*clock_);
  auto adapter = OcppV201Adapter::create(service_, provider_, sender, bus, reports, timers_);
  EXPECT_EQ(adapter->version(), domain::OcppVersion::V201);

  auto a = adapter->create_handler("CP-A");
  auto b = adapter->create_handler("CP-B");
  EXPECT_EQ(a->version(), domain::OcppVersion::V201);
  EXPECT_EQ(a->charge_point_id(), "CP-A");
  EXPECT_EQ(b->charge_point_id(), "CP-B");

  auto reply = await(a->handle_message(R"([2,"h1","Heartbeat",{}])"));
  ASSERT_TRUE(reply);
  auto frame = json::parse(*reply);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->as_array().at(0).as_number().text(), "3");
  EXPECT_EQ(frame->as_array().at(1).as_string(), "h1");

  // A report part sent through one handler lands in the shared store.
  reports->begin_report("CP-B", 3);
  EXPECT_EQ(await(b->handle_message(
                R"([2,"r1","NotifyReport",{"requestId":3,"generatedAt":"2024-01-01T00:00:00Z","seqNo":0}])")),
            R"([3,"r1",{}])");
  EXPECT_TRUE(reports->get_report("CP-B", 3));
  // An answer to no pending call is handed to the command sender and answered with nothing.
  EXPECT_EQ(await(a->handle_message(R"([3,"unknown-id",{}])")), std::nullopt);
}

}  // namespace
}  // namespace radu::application::charging::handlers::ocpp_v201
