// End-to-end: what the server's descriptors and memory are shared out between holds
// against many connections.
// - Under a lowered descriptor limit, stations past the OCPP cap are refused with 503 at
//   the upgrade while the server stays up, answers /health and the connected stations;
//   a place that a station gives back is taken by the next.
// - Connections that each hold most of a message in fragments they never finish are
//   closed with 1009 past the budget of unfinished messages: the server's memory stays
//   within the budget plus a margin, and a good station boots meanwhile.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"
#include "support/async_util.hpp"

namespace radu::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Ws = websocket::stream<tcp::socket>;

constexpr std::string_view kBudgetBoot =
    R"([2,"boot","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])";

// The test's own descriptors: its soft limit up to the hard one (it holds a socket for
// every station it connects).
void raise_own_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The settings of one test server; `extra` is appended.
std::filesystem::path write_budget_settings(const TempDir& dir, unsigned short api_port, unsigned short ws_port,
                                            const std::string& extra = {}) {
  const auto path = dir.path() / "config.toml";
  std::ofstream(path) << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
                      << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\n\n[database.sqlite]\npath = \""
                      << (dir.path() / "ocpp.db").string()
                      << "\"\n\n[security]\njwt_secret = \"e2e-budget-jwt-secret-0123456789\"\n\n[admin]\n"
                         "password = \"budget-admin-password\"\n\n[rate_limit]\nws_connections_per_minute = 100000\n"
                      << extra;
  return path;
}

// A blocking upgrade to /ocpp/<id> as OCPP 1.6 on `io`: the upgrade's HTTP status (101
// when accepted) and, when accepted, the stream.
struct BudgetUpgrade {
  int status = 0;
  std::unique_ptr<Ws> ws;
};

BudgetUpgrade budget_upgrade(asio::io_context& io, unsigned short port, const std::string& id) {
  BudgetUpgrade out;
  auto ws = std::make_unique<Ws>(io);
  boost::system::error_code ec;
  ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return out;
  ws->set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(beast::http::field::sec_websocket_protocol, "ocpp1.6"); }));
  websocket::response_type res;
  ws->handshake(res, "127.0.0.1", "/ocpp/" + id, ec);
  out.status = static_cast<int>(res.result_int());
  if (!ec) out.ws = std::move(ws);
  return out;
}

// Sends the BootNotification and reads the answer, blocking (empty when none came).
std::string budget_boot(Ws& ws) {
  boost::system::error_code ec;
  ws.text(true);
  ws.write(asio::buffer(kBudgetBoot), ec);
  if (ec) return {};
  beast::flat_buffer buffer;
  ws.read(buffer, ec);
  if (ec) return {};
  return beast::buffers_to_string(buffer.data());
}

// The number after `label` in the server's "Connection caps: ..." line; nullopt without one.
std::optional<std::size_t> logged_cap(const ServerProcess& server, const std::string& label) {
  const std::regex pattern("Connection caps: .*" + label + " ([0-9]+)");
  for (const auto& line : server.lines()) {
    std::smatch m;
    if (std::regex_search(line, m, pattern)) return std::stoull(m[1].str());
  }
  return std::nullopt;
}

// The status of GET /health.
int budget_health(unsigned short api_port) {
  RestRequest health;
  health.target = "/health";
  return rest_call(api_port, health).status;
}

// Told by the stations' readers whenever one of them learns something (a text, a Pong, its
// end), so that the test waits on what they learn.
struct BudgetNews {
  std::mutex mutex;
  std::condition_variable changed;
  void tell() {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  }
};
BudgetNews budget_news;

// Waits until `done` (a test of the stations' state) holds or the test's patience is used up.
template <class F>
bool budget_wait(F done) {
  std::unique_lock lock(budget_news.mutex);
  return budget_news.changed.wait_for(lock, kE2ePatience, done);
}

// One connected station driven on the test's I/O thread: its reader answers the server's
// Pings (so the server keeps it) and keeps the texts it receives; a Pong after our own
// Ping says the server has read everything sent before it.
struct LoadStation {
  std::unique_ptr<Ws> ws;
  std::atomic<bool> pinged{false};
  std::atomic<bool> acknowledged{false};
  std::atomic<bool> ended{false};
  std::atomic<std::uint16_t> close_code{0};
  std::mutex mutex;
  std::vector<std::string> texts;
  std::string close_reason;

  bool got_boot_answer() {
    std::lock_guard lock(mutex);
    for (const auto& t : texts) {
      if (t.starts_with(R"([3,"boot",)")) return true;
    }
    return false;
  }
};

constexpr auto kBudgetTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> read_station(LoadStation& s) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await s.ws->async_read(buffer, kBudgetTuple);
    if (ec) break;
    {
      std::lock_guard lock(s.mutex);
      s.texts.push_back(beast::buffers_to_string(buffer.data()));
    }
    budget_news.tell();
    buffer.consume(buffer.size());
  }
  {
    std::lock_guard lock(s.mutex);
    s.close_reason = s.ws->reason().reason.c_str();
  }
  s.close_code = static_cast<std::uint16_t>(s.ws->reason().code);
  s.ended = true;
  budget_news.tell();
}

// Starts the station's reader on its I/O thread.
void start_station(LoadStation& s) {
  asio::post(s.ws->get_executor(), [&s] {
    s.ws->control_callback([&s](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && s.pinged) {
        s.acknowledged = true;
        budget_news.tell();
      }
    });
    asio::co_spawn(s.ws->get_executor(), read_station(s), asio::detached);
  });
}

// Sends a BootNotification from the station's I/O thread (its reader takes the answer).
void send_boot(LoadStation& s) {
  asio::co_spawn(
      s.ws->get_executor(),
      [&s]() -> asio::awaitable<void> {
        s.ws->text(true);
        auto [ec, n] = co_await s.ws->async_write(asio::buffer(kBudgetBoot), kBudgetTuple);
        (void)ec;
      },
      asio::detached);
}

// Sends `bytes` of a text message in fragments without its last one, then a Ping.
asio::awaitable<void> hold_unfinished(LoadStation& s, std::size_t bytes) {
  const std::string chunk(64 * 1024, 'x');
  s.ws->text(true);
  for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
    auto [ec, n] = co_await s.ws->async_write_some(false, asio::buffer(chunk), kBudgetTuple);
    if (ec) co_return;  // closed meanwhile: the reader sees it
  }
  s.pinged = true;
  auto [ec] = co_await s.ws->async_ping({}, kBudgetTuple);
  (void)ec;
}

// The test's I/O thread, running until `halt`. Declared before the streams made on it (they
// go before their io_context), with a BudgetHalt after them (the thread ends before they go).
struct BudgetIo {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
  void halt() {
    io.stop();
    if (thread.joinable()) thread.join();
  }
  ~BudgetIo() { halt(); }
};

struct BudgetHalt {
  BudgetIo& io;
  ~BudgetHalt() { io.halt(); }
};

TEST(ServerBudget, PastTheStationCapUpgradesAreRefusedAndTheServerStaysUp) {
  raise_own_descriptor_limit();
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const auto settings = write_budget_settings(dir, api_port, ws_port);
  constexpr std::uint64_t kLimit = 1200;
  ServerProcess server(RADU_SERVER_BINARY, {"--config", settings.string()},
                       {{"XDG_CONFIG_HOME", dir.path().string()}, {"HOME", dir.path().string()}}, kLimit);
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  ASSERT_GE(server.count("Descriptor limit: 1200"), 1u) << server.dump();
  const auto ocpp_cap = logged_cap(server, "OCPP");
  const auto rest_cap = logged_cap(server, "REST API");
  ASSERT_TRUE(ocpp_cap && rest_cap) << server.dump();
  // The two caps leave a reserve within the limit, and most of it is the stations'.
  EXPECT_LT(*ocpp_cap + *rest_cap, kLimit);
  EXPECT_GT(*ocpp_cap, 2 * *rest_cap);

  BudgetIo io;
  std::vector<std::unique_ptr<LoadStation>> stations;
  {
    const BudgetHalt halt{io};
    for (std::size_t i = 0; i < *ocpp_cap; ++i) {
      auto up = budget_upgrade(io.io, ws_port, "CAP-" + std::to_string(i));
      ASSERT_EQ(up.status, 101) << "station " << i << "\n" << server.dump();
      stations.push_back(std::make_unique<LoadStation>());
      stations.back()->ws = std::move(up.ws);
      start_station(*stations.back());
    }
    // Past the cap: refused at the upgrade, again and again, while the server stays up.
    asio::io_context refused_io;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(budget_upgrade(refused_io, ws_port, "OVER-" + std::to_string(i)).status, 503);
    }
    EXPECT_EQ(budget_health(api_port), 200);
    for (std::size_t i : {std::size_t{0}, *ocpp_cap / 2, *ocpp_cap - 1}) send_boot(*stations[i]);
    for (std::size_t i : {std::size_t{0}, *ocpp_cap / 2, *ocpp_cap - 1}) {
      EXPECT_TRUE(budget_wait([&] { return stations[i]->got_boot_answer() || stations[i]->ended; }));
      EXPECT_TRUE(stations[i]->got_boot_answer()) << "station " << i;
    }

    // A station that leaves gives its place back: the next one gets it.
    LoadStation& leaving = *stations.back();
    asio::post(io.io, [&leaving] {
      leaving.ws->async_close(websocket::close_code::normal, [](boost::system::error_code) {});
    });
    ASSERT_TRUE(budget_wait([&] { return leaving.ended.load(); }));
    bool admitted = false;
    for (int i = 0; !admitted; ++i) {
      auto up = budget_upgrade(refused_io, ws_port, "NEXT-" + std::to_string(i));
      admitted = up.status == 101;
      if (admitted) {
        EXPECT_TRUE(budget_boot(*up.ws).starts_with(R"([3,"boot",)"));
      } else {
        // The place is free once the server's side of the connection has ended.
        ASSERT_EQ(up.status, 503);
        ASSERT_LT(i, 10000) << "no place came free";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_EQ(budget_health(api_port), 200);
    // Every other station is still connected.
    std::size_t ended = 0;
    for (const auto& s : stations) ended += s->ended ? 1 : 0;
    EXPECT_EQ(ended, 1u);
  }
  EXPECT_EQ(server.count("terminate called"), 0u);
  EXPECT_EQ(server.count("Too many open files"), 0u) << server.dump();
}

// The resident memory of process `pid` in bytes (VmRSS), 0 when it cannot be read.
std::size_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(ServerBudget, UnfinishedMessagesStayWithinTheBudget) {
  raise_own_descriptor_limit();
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const auto settings = write_budget_settings(dir, api_port, ws_port);
  // What the sanitizers keep of freed memory would read as memory still held.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string asan = inherited ? std::string(inherited) + ":" : std::string();
  asan += "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  ServerProcess server(
      RADU_SERVER_BINARY, {"--config", settings.string()},
      {{"XDG_CONFIG_HOME", dir.path().string()}, {"HOME", dir.path().string()}, {"ASAN_OPTIONS", asan}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();

  // The baseline, after one station has booted (what every connection needs is there).
  {
    asio::io_context warm_io;
    auto up = budget_upgrade(warm_io, ws_port, "WARM");
    ASSERT_EQ(up.status, 101);
    ASSERT_TRUE(budget_boot(*up.ws).starts_with(R"([3,"boot",)"));
  }
  const std::size_t baseline = resident_bytes(server.pid());
  ASSERT_GT(baseline, 0u);

  // Before an accepted BootNotification a connection's unfinished message holds at most
  // 64 KiB: 128 KiB of fragments are closed with 1009, 32 KiB are kept.
  BudgetIo io;
  std::vector<std::unique_ptr<LoadStation>> early;
  std::vector<std::unique_ptr<LoadStation>> holders;
  const BudgetHalt halt{io};
  for (const char* id : {"EARLY-BIG", "EARLY-SMALL"}) {
    auto up = budget_upgrade(io.io, ws_port, id);
    ASSERT_EQ(up.status, 101);
    early.push_back(std::make_unique<LoadStation>());
    early.back()->ws = std::move(up.ws);
    start_station(*early.back());
  }
  asio::co_spawn(io.io, hold_unfinished(*early[0], 128 * 1024), asio::detached);
  asio::co_spawn(io.io, hold_unfinished(*early[1], 32 * 1024), asio::detached);
  ASSERT_TRUE(budget_wait([&] { return early[0]->ended && (early[1]->acknowledged || early[1]->ended); }));
  EXPECT_EQ(early[0]->close_code, 1009);
  EXPECT_TRUE(early[1]->acknowledged);
  EXPECT_FALSE(early[1]->ended);

  constexpr std::size_t kHolders = 120;
  constexpr std::size_t kHeldBytes = 3 * 1024 * 1024 + 512 * 1024;
  constexpr std::size_t kBudget = 64 * 1024 * 1024;  // the setting's default
  constexpr std::size_t kMargin = 32 * 1024 * 1024;
  for (std::size_t i = 0; i < kHolders; ++i) {
    auto up = budget_upgrade(io.io, ws_port, "HOLD-" + std::to_string(i));
    ASSERT_EQ(up.status, 101) << server.dump();
    // Booted, so only the server's budget applies to it.
    ASSERT_TRUE(budget_boot(*up.ws).starts_with(R"([3,"boot",)"));
    holders.push_back(std::make_unique<LoadStation>());
    holders.back()->ws = std::move(up.ws);
    LoadStation& s = *holders.back();
    start_station(s);
    asio::co_spawn(io.io, hold_unfinished(s, kHeldBytes), asio::detached);
  }
  // Every holder has its fragments read (its Ping answered) or was closed.
  ASSERT_TRUE(budget_wait([&] {
    for (const auto& h : holders) {
      if (!h->acknowledged && !h->ended) return false;
    }
    return true;
  })) << server.dump();
  const std::size_t settled_resident = resident_bytes(server.pid());
  std::printf("[ budget ] server RSS %.1f MiB once every holder was read or closed: %+.1f MiB over the baseline, "
              "budget %.0f MiB\n",
              static_cast<double>(settled_resident) / (1024 * 1024),
              (static_cast<double>(settled_resident) - static_cast<double>(baseline)) / (1024 * 1024),
              static_cast<double>(kBudget) / (1024 * 1024));
  // A holder still writing fragments when the server closes it can find the socket reset
  // before it reads the Close frame (code 0): the server's close, read the hard way. Any
  // other code is a close for another reason than the budget.
  std::size_t closed_too_big = 0;
  std::size_t reset = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    const auto& h = holders[i];
    if (h->ended && h->close_code == 1009) ++closed_too_big;
    if (h->ended && h->close_code == 0) ++reset;
    if (!h->ended) ++kept;
    if (h->ended && h->close_code != 1009 && h->close_code != 0) {
      // Another close than the budget's: what the server said of that station.
      const std::string tag = "[HOLD-" + std::to_string(i) + "]";
      std::lock_guard lock(h->mutex);
      ADD_FAILURE() << tag << " closed with " << h->close_code << " \"" << h->close_reason << "\"";
      for (const auto& line : server.lines()) {
        if (line.find(tag) != std::string::npos) std::printf("  %s\n", line.c_str());
      }
    }
  }
  std::printf("[ budget ] %zu closed with 1009, %zu reset before their Close was read, %zu kept\n", closed_too_big,
              reset, kept);
  EXPECT_GT(closed_too_big, 0u);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(closed_too_big + reset + kept, kHolders);
  EXPECT_LE(kept * kHeldBytes, kBudget);

  // A good station boots while the others hold what the budget lets them.
  {
    asio::io_context good_io;
    auto up = budget_upgrade(good_io, ws_port, "GOOD");
    ASSERT_EQ(up.status, 101);
    EXPECT_TRUE(budget_boot(*up.ws).starts_with(R"([3,"boot",)"));
  }
  // What the closed ones held counted until they gave it back, so the growth at the
  // height of the load is within the budget plus a margin (the allocator's own slack);
  // the memory of the closed ones goes back (the server gives free pages back every few
  // seconds), and what stays is within it too.
  EXPECT_LE(settled_resident, baseline + kBudget + kMargin)
      << "baseline " << baseline << ", at the height of the load " << settled_resident;
  std::size_t resident = 0;
  // Another process's memory tells no one when it shrinks: polled.
  const bool within = radu::test::poll_until(
      [&] {
        resident = resident_bytes(server.pid());
        return resident <= baseline + kBudget + kMargin;
      },
      kE2ePatience);
  EXPECT_TRUE(within) << "baseline " << baseline << ", resident " << resident << ", kept " << kept << ", closed "
                      << closed_too_big;
  std::printf("[ budget ] server RSS %.1f MiB before the load, %.1f MiB after it (%zu connections kept, %zu closed)\n",
              static_cast<double>(baseline) / (1024 * 1024), static_cast<double>(resident) / (1024 * 1024), kept,
              closed_too_big);
}

}  // namespace
}  // namespace radu::e2e
