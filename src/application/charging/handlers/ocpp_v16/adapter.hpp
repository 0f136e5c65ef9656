#pragma once
// OcppV16Adapter: the OCPP 1.6 protocol adapter. It holds the services every 1.6
// connection shares (charge point service, repositories, command sender, event bus) and
// builds one OcppV16Handler per accepted connection, whose command channel is the
// command sender (core/command_channel.hpp).
//
// Thread safety: create_handler may be called from any thread at once; the adapter is
// immutable after construction. Ownership: shares the services by pointer; the timer
// source (billing retry waits) must outlive every handler.

#include <memory>
#include <string>

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/protocol.hpp"

namespace radu::application::charging::handlers::ocpp_v16 {

class OcppV16Adapter final : public ProtocolAdapter {
 public:
  OcppV16Adapter(std::shared_ptr<services::ChargePointService> service,
                 std::shared_ptr<db::RepositoryProvider> repositories,
                 std::shared_ptr<commands::CommandSender> commands,
                 std::shared_ptr<application::events::EventBus> events,
                 async::TimerSource& timers = async::steady_timers());

  std::unique_ptr<OcppMessageHandler> create_handler(std::string charge_point_id) override;
  domain::OcppVersion version() const override { return domain::OcppVersion::V16; }

 private:
  HandlerContext shared_;  // what every connection's context shares
};

}  // namespace radu::application::charging::handlers::ocpp_v16
