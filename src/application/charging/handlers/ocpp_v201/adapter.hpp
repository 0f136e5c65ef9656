#pragma once
// OcppV201Adapter: the OCPP 2.0.1 protocol adapter of the connection server. Built once
// per server run with the five shared services; every accepted 2.0.1 connection gets its
// own handler with its own context pointing at those same services; the command channel
// is the command sender (core/command_channel.hpp).
//
//   auto adapter = OcppV201Adapter::create(service, repositories, sender, bus, reports);
//   negotiator->register_adapter(OcppVersion::V201, adapter);
//
// Thread safety: `create_handler` may be called from any thread at once (it only builds).
// Ownership: the adapter and every handler share the services by pointer; the timer
// source (billing retry waits) must outlive them.
#include <memory>
#include <string>

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/core/context.hpp"
#include "application/charging/handlers/protocol.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

class OcppV201Adapter final : public ProtocolAdapter {
  struct Private {};

 public:
  [[nodiscard]] static std::shared_ptr<OcppV201Adapter> create(std::shared_ptr<services::ChargePointService> service,
                                                               std::shared_ptr<db::RepositoryProvider> repositories,
                                                               std::shared_ptr<commands::CommandSender> sender,
                                                               std::shared_ptr<application::events::EventBus> events,
                                                               std::shared_ptr<services::DeviceReportStore> reports,
                                                               async::TimerSource& timers = async::steady_timers());
  OcppV201Adapter(Private, std::shared_ptr<services::ChargePointService> service,
                  std::shared_ptr<db::RepositoryProvider> repositories, std::shared_ptr<core::CommandChannel> commands,
                  std::shared_ptr<application::events::EventBus> events,
                  std::shared_ptr<services::DeviceReportStore> reports, async::TimerSource& timers);

  std::unique_ptr<OcppMessageHandler> create_handler(std::string charge_point_id) override;
  domain::OcppVersion version() const override { return domain::OcppVersion::V201; }

 private:
  core::HandlerContext shared_;  // what every connection's context shares
};

}  // namespace radu::application::charging::handlers::ocpp_v201
