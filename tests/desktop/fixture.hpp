// Helpers of the desktop tests: a temporary settings folder, free loopback ports, and a
// server runner whose start-ups the test holds and releases.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "support/async_util.hpp"
#include "support/free_port.hpp"
#include "support/temp_dir.hpp"
#include "desktop/core/embedded_server.hpp"
#include "shared/async/async_mutex.hpp"

namespace radu::desktop::test {

using TempDir = radu::test::TempDir;
using radu::test::free_port;

// Settings that pass validation, with the given ports on the loopback address.
inline config::AppConfig valid_settings(std::uint16_t api_port = 18080, std::uint16_t ws_port = 19000) {
  config::AppConfig config;
  config.server.api_host = "127.0.0.1";
  config.server.ws_host = "127.0.0.1";
  config.server.api_port = api_port;
  config.server.ws_port = ws_port;
  config.admin.password = "admin-password";
  config.security.jwt_secret = "a-configured-jwt-secret-of-32-bytes";
  return config;
}

inline config::EnvLookup no_environment() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

// The state for the settings file at `settings`, with `runner` (null: the real start-up),
// `timers` (null: real time) and `env` in place of the process environment.
inline EmbeddedServer make_server(const std::filesystem::path& settings, std::shared_ptr<ServerRunner> runner,
                                  async::TimerSource* timers = nullptr, config::EnvLookup env = no_environment()) {
  EmbeddedServerOptions options;
  options.runner = std::move(runner);
  options.timers = timers;
  options.env = std::move(env);
  return EmbeddedServer::create(settings, std::move(options));
}

// Waits until `done` holds, polling: for the states the desktop's parts keep without
// telling anyone (the journal, the state behind `status()`); false after `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = radu::test::kTestPatience) {
  return radu::test::poll_until(done, limit);
}

// Records every start-up and shutdown in order; a start-up waits while the test holds
// `gate`, a shutdown while it holds `shutdown_gate`; `fail_with` makes the next start-ups
// fail.
class FakeRunner final : public ServerRunner {
 public:
  async::AsyncMutex gate;
  async::AsyncMutex shutdown_gate;
  std::string fail_with;
  // Whether the next start-ups say that they created the first administrator, when they
  // succeed and when they fail (a taken port fails after the account is made).
  std::atomic<bool> creates_admin{false};
  std::atomic<bool> fail_creates_admin{false};

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<config::AppConfig> configs() const {
    std::lock_guard lock(mutex_);
    return configs_;
  }
  void record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  boost::asio::awaitable<std::expected<std::unique_ptr<RunningServer>, RunFailure>> start(
      config::AppConfig config) override {
    { auto held = co_await gate.lock(); }
    {
      std::lock_guard lock(mutex_);
      configs_.push_back(config);
    }
    if (!fail_with.empty()) {
      record("start failed");
      co_return std::unexpected(RunFailure{fail_with, fail_creates_admin.load()});
    }
    record("start " + std::to_string(config.server.api_port));
    co_return std::make_unique<Run>(*this, config.server.api_port, config.server.ws_port, creates_admin.load());
  }

 private:
  class Run final : public RunningServer {
   public:
    Run(FakeRunner& owner, std::uint16_t api, std::uint16_t ws, bool created_admin)
        : owner_(owner), api_(api), ws_(ws), created_admin_(created_admin) {}
    std::uint16_t api_port() const override { return api_; }
    bool created_first_admin() const override { return created_admin_; }
    std::uint16_t ws_port() const override { return ws_; }
    boost::asio::awaitable<void> shutdown() override {
      { auto held = co_await owner_.shutdown_gate.lock(); }
      owner_.record("shutdown " + std::to_string(api_));
    }

   private:
    FakeRunner& owner_;
    std::uint16_t api_, ws_;
    bool created_admin_;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<config::AppConfig> configs_;
};

}  // namespace radu::desktop::test
