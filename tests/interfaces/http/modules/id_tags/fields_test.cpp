/*
 * Checks how the text of an ID tag's status and expiry date is read: status names match in any
 * letter case, dates need a time and an offset, and a refusal carries a message for the caller.
 */
#include "interfaces/http/modules/id_tags/fields.hpp"

#include <gtest/gtest.h>

#include "shared/time/parse.hpp"

namespace radu::http::modules::id_tags {
namespace {

using db::IdTagStatus;

TEST(IdTagFields, StatusNamesInAnyCaseAndRefusals) {
  struct Case {
    std::string_view text;
    std::optional<IdTagStatus> status;
  };
  // The Kelvin sign is three bytes in UTF-8 and folds to "k". Its literal is split because the E
  // and D after \xAA would be read as more hex digits.
  const Case cases[] = {
      {"blocked", IdTagStatus::Blocked},
      {"BLOCKED", IdTagStatus::Blocked},
      {"Blocked", IdTagStatus::Blocked},
      {"concurrenttx", IdTagStatus::ConcurrentTx},
      {"accepted", IdTagStatus::Accepted},
      {"EXPIRED", IdTagStatus::Expired},
      {"Invalid", IdTagStatus::Invalid},
      {"BLOC\xE2\x84\xAA"
       "ED",
       IdTagStatus::Blocked},  // Kelvin sign
      {"", std::nullopt},
      {" Accepted", std::nullopt},
      {"concurrent_tx", std::nullopt},
      {"Unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_status(c.text);
    if (c.status) {
      EXPECT_EQ(r, *c.status) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().text(), "Invalid status: '" + std::string(c.text) +
                                      "' (expected Accepted, Blocked, Expired, Invalid or ConcurrentTx)");
    }
  }
}

TEST(IdTagFields, ExpiryIsReadWithItsOffsetOrRefused) {
  // 10:00 at +02:00 is 08:00 UTC; the next line shows that a space and a lower-case z are accepted
  // too.
  EXPECT_EQ(read_expiry("2030-01-01T10:00:00+02:00"), *time::parse_rfc3339("2030-01-01T08:00:00Z"));
  EXPECT_EQ(read_expiry("2030-12-31 23:59:59.5z"), *time::parse_rfc3339("2030-12-31T23:59:59.5Z"));
  for (std::string_view bad : {"2030-01-01", "2030-01-01T10:00:00", "soon", "", "2030-01-01T10:00:00Zx"}) {
    auto r = read_expiry(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().text().starts_with("Invalid expiry_date: ")) << r.error().text();
  }
}

}  // namespace
}  // namespace radu::http::modules::id_tags
