// The real server runner: the server start-up with migrations and the first administrator.

#include <optional>

#include "desktop/core/embedded_server.hpp"
#include "server/server.hpp"

namespace radu::desktop {

namespace asio = boost::asio;

namespace {

class ServerRun final : public RunningServer {
 public:
  // The ports and the first-administrator flag are read before `handle` is moved: members are
  // initialised in declaration order and `handle_` is declared last, so keep it last. The copies
  // still answer after `shutdown` has emptied `handle_`.
  explicit ServerRun(server::ServerHandle handle)
      : api_port_(handle.api_port()),
        ws_port_(handle.ws_port()),
        created_first_admin_(handle.first_admin_created()),
        handle_(std::move(handle)) {}
  std::uint16_t api_port() const override { return api_port_; }
  bool created_first_admin() const override { return created_first_admin_; }
  std::uint16_t ws_port() const override { return ws_port_; }
  asio::awaitable<void> shutdown() override {
    // A second call finds no handle and returns at once. The handle moves into the coroutine's
    // frame and `handle_` is emptied before the wait, so a call arriving during the shutdown does
    // not start another one.
    if (!handle_) co_return;
    server::ServerHandle handle = std::move(*handle_);
    handle_.reset();
    co_await std::move(handle).shutdown();
  }

 private:
  std::uint16_t api_port_;
  std::uint16_t ws_port_;
  bool created_first_admin_;
  std::optional<server::ServerHandle> handle_;
};

class StartUp final : public ServerRunner {
 public:
  asio::awaitable<std::expected<std::unique_ptr<RunningServer>, RunFailure>> start(config::AppConfig config) override {
    auto started = co_await server::start_server(std::move(config), true, true);
    // A failed start still reports whether the first administrator was created, since that can
    // have happened before the failure.
    if (!started)
      co_return std::unexpected(RunFailure{std::move(started.error().text), started.error().first_admin_created});
    co_return std::make_unique<ServerRun>(std::move(*started));
  }
};

}  // namespace

std::shared_ptr<ServerRunner> make_server_runner() { return std::make_shared<StartUp>(); }

}  // namespace radu::desktop
