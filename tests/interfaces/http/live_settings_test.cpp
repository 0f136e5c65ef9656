// A settings reload applied to a serving router: the CORS list and the API quota of the
// next requests follow the new settings, over a real socket; a limiter's new quota keeps
// what each address has used.
#include <gtest/gtest.h>

#include <string>

#include "rest_fixture.hpp"

namespace radu::http::testing {
namespace {

TEST(LiveRateLimiter, ANewQuotaAppliesToTheNextChecksAndKeepsWhatWasUsed) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RateLimiter limiter(RateQuota{2, 30}, [&] { return now; });
  const auto a = asio::ip::make_address("10.0.0.1");
  EXPECT_TRUE(limiter.check(a).admitted);
  EXPECT_TRUE(limiter.check(a).admitted);
  EXPECT_FALSE(limiter.check(a).admitted);
  limiter.set_quota(RateQuota{4, 15});
  EXPECT_EQ(limiter.quota().burst, 4u);
  EXPECT_EQ(limiter.quota().period_seconds, 15u);
  // Two used at the old period (60 s of arrival time) count as four of the new 15 s each.
  EXPECT_FALSE(limiter.check(a).admitted);
  now += std::chrono::seconds(15);
  EXPECT_TRUE(limiter.check(a).admitted);
  EXPECT_TRUE(limiter.check(asio::ip::make_address("10.0.0.2")).admitted);
  limiter.set_quota(RateQuota{1, 60});
  EXPECT_FALSE(limiter.check(asio::ip::make_address("10.0.0.2")).admitted);
}

class LiveRouterSettings : public RestFixture {};

TEST_F(LiveRouterSettings, CorsAndTheApiQuotaFollowAReload) {
  start();
  const auto origin_of = [&](const std::string& origin, const std::string& from) {
    const Reply r = send(beast::http::verb::get, "/health", {}, {{"Origin", origin}}, from);
    const auto it = r.raw.find(beast::http::field::access_control_allow_origin);
    return std::to_string(r.status) + " " + (it == r.raw.end() ? std::string("-") : std::string(it->value()));
  };
  EXPECT_EQ(origin_of("https://elsewhere.example", "127.0.0.2"), "200 *");

  config::AppConfig next;
  next.cors.allowed_origins = {"https://ops.example"};
  next.rate_limit.api_requests_per_minute = 1;
  router_->apply_settings(next);
  EXPECT_EQ(origin_of("https://ops.example", "127.0.0.3"), "200 https://ops.example");
  EXPECT_EQ(origin_of("https://elsewhere.example", "127.0.0.4"), "200 -");
  EXPECT_EQ(origin_of("https://ops.example", "127.0.0.3"), "429 https://ops.example");
  EXPECT_EQ(router_->api_limiter().quota().burst, 1u);
}

}  // namespace
}  // namespace radu::http::testing
