#include "shared/utils/plain_number.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace radu::utils {
namespace {

// The bill totals of the billing lines and the limit values of the remote start's line.
TEST(PlainNumber, WritesEveryNumberAsAPlainDecimal) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},       {12.5, "12.5"}, {100000.0, "100000"}, {2147483648.0, "2147483648"},
      {18.51, "18.51"}, {0.07, "0.07"}, {15.0, "15"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(plain_number(value), text) << text;
}

}  // namespace
}  // namespace radu::utils
