// Sign-ins under a spray, over the real HTTP server: an administrator who signed in before
// from an address gets in while 180 other addresses keep every open password check busy,
// and a sprayer behind the administrator's own address does not use up the
// administrator's sign-in limit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

#include "application/identity/password_checks.hpp"
#include "infrastructure/crypto/password.hpp"
#include "interfaces/http/rest_fixture.hpp"
#include "support/async_util.hpp"

namespace radu::http {
namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;
using beast::http::verb;
using testing::Reply;
using testing::tcp;

constexpr std::string_view kAdminAddress = "127.0.0.77";

class SignInSpray : public testing::RestFixture {
 protected:
  void start_with_login_limit(std::uint32_t per_minute) {
    config::AppConfig settings;
    settings.rate_limit.api_requests_per_minute = 10'000'000;
    settings.rate_limit.login_attempts_per_minute = per_minute;
    start({}, settings);
    auto hash = crypto::hash_password(crypto::bcrypt_counted("admin-password"), 4);
    ASSERT_TRUE(hash);
    exec(
        "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) VALUES "
        "('a1', 'admin', 'admin@example.com', '" +
        *hash + "', 'admin', 1, '2024-03-01T09:00:00+00:00', '2024-03-01T09:00:00+00:00')");
  }
  Reply sign_in(const std::string& name, const std::string& password, std::string_view from) {
    return send(verb::post, "/api/v1/auth/login", R"({"username":")" + name + R"(","password":")" + password + R"("})",
                {{"Content-Type", "application/json"}}, std::string(from));
  }
};

// One spraying client: sign-ins of names without an account (each costs a full check)
// on a kept-alive connection from `from`, again 100 ms after each answer, until `stop`.
asio::awaitable<void> spray_from(std::string from, std::uint16_t port, const std::atomic<bool>& stop,
                                 std::mutex& mutex, std::map<unsigned, int>& statuses) {
  auto ex = co_await asio::this_coro::executor;
  tcp::socket socket(ex);
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
  beast::flat_buffer buffer;
  asio::steady_timer pause(ex);
  for (int i = 0; !stop.load(); ++i) {
    beast::http::request<beast::http::string_body> req{verb::post, "/api/v1/auth/login", 11};
    req.set(beast::http::field::host, "localhost");
    req.set(beast::http::field::content_type, "application/json");
    req.body() = R"({"username":"nobody-)" + std::to_string(i) + R"(","password":"guess"})";
    req.prepare_payload();
    co_await beast::http::async_write(socket, req, asio::use_awaitable);
    beast::http::response<beast::http::string_body> res;
    co_await beast::http::async_read(socket, buffer, res, asio::use_awaitable);
    {
      std::lock_guard lock(mutex);
      ++statuses[res.result_int()];
    }
    pause.expires_after(std::chrono::milliseconds(100));
    co_await pause.async_wait(asio::use_awaitable);
  }
}

// 180 addresses keep far more sign-ins coming than the checks can take (about 1,800 a
// second against 8 places); the administrator, who signed in from its address before,
// follows Retry-After and has a token within 5 s of it, 10 times out of 10.
TEST_F(SignInSpray, AKnownAddressGetsInWhileManyAddressesSpray) {
  start_with_login_limit(10'000'000);
  ASSERT_EQ(sign_in("admin", "admin-password", kAdminAddress).status, 200u);

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::map<unsigned, int> statuses;
  asio::io_context spray_io;
  for (int i = 1; i <= 180; ++i) {
    asio::co_spawn(spray_io, spray_from("127.0.1." + std::to_string(i), port_, stop, mutex, statuses),
                   [](std::exception_ptr) {});
  }
  std::vector<std::thread> spray_threads;
  for (int i = 0; i < 2; ++i) spray_threads.emplace_back([&] { spray_io.run(); });
  // The spray is on once refusals of full checks come back.
  ASSERT_TRUE(radu::test::poll_until([&] {
    std::lock_guard lock(mutex);
    return statuses[503] >= 100;
  }));

  const auto spray_began = std::chrono::steady_clock::now();
  int in_time = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    std::optional<std::chrono::steady_clock::time_point> followed;
    auto began = std::chrono::steady_clock::now();
    Reply r = sign_in("admin", "admin-password", kAdminAddress);
    while (r.status == 503) {
      ASSERT_EQ(r.header("Retry-After"), std::string(application::identity::kPasswordChecksRetryAfter));
      std::this_thread::sleep_for(std::chrono::seconds(1));  // as Retry-After says
      if (!followed) followed = std::chrono::steady_clock::now();
      r = sign_in("admin", "admin-password", kAdminAddress);
    }
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto waited = std::chrono::steady_clock::now() - followed.value_or(began);
    if (waited <= std::chrono::seconds(5)) ++in_time;
  }
  const auto sprayed_for = std::chrono::steady_clock::now() - spray_began;
  stop = true;
  for (auto& t : spray_threads) t.join();
  EXPECT_EQ(in_time, 10);

  // At least ten times the places were asked for every second, and refused as full.
  std::lock_guard lock(mutex);
  int attempts = 0;
  for (const auto& [status, n] : statuses) attempts += n;
  const double seconds = std::chrono::duration<double>(sprayed_for).count();
  EXPECT_GE(attempts / (seconds + 1.0), 10.0 * application::identity::kMaxPasswordChecks) << attempts;
  EXPECT_GT(statuses[503], 0);
}

// With the default sign-in limit, a sprayer behind the administrator's own address uses up
// that address's budget (429), while the administrator, who signed in from there before,
// signs in on a budget of its own; a name that never signed in from there is refused.
TEST_F(SignInSpray, AKnownPairHasItsOwnSignInBudget) {
  start_with_login_limit(5);
  ASSERT_EQ(sign_in("admin", "admin-password", kAdminAddress).status, 200u);
  int refused = 0;
  for (int i = 0; i < 10; ++i) refused += sign_in("guess-" + std::to_string(i), "x", kAdminAddress).status == 429;
  EXPECT_GE(refused, 6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sign_in("admin", "admin-password", kAdminAddress).status, 200u) << i;
  EXPECT_EQ(sign_in("guess-x", "x", kAdminAddress).status, 429u);
  // A wrong password of the known pair counts against the pair's budget, not the address's.
  EXPECT_EQ(sign_in("admin", "wrong-password", kAdminAddress).status, 401u);
  // Another address is a stranger for that name until it signs in.
  EXPECT_EQ(sign_in("admin", "admin-password", "127.0.0.78").status, 200u);
}

}  // namespace
}  // namespace radu::http
