// A declared family is exposed before its first series, with its HELP and TYPE lines, and
// its first use keeps the declared help.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shared/metrics/metrics.hpp"

namespace radu::metrics {
namespace {

TEST(MetricsDeclare, DeclaredFamiliesShowBeforeTheirFirstSeriesAndKeepTheirHelp) {
  declare("radu_declared_total", Type::counter, "Things declared");
  declare("radu_declared_seconds", Type::histogram, "Time of things");
  declare("radu_declared_total", Type::counter, "Said again");  // changes nothing
  // No series exists in either family when this text is rendered, so the lines can only come from
  // the declarations.
  std::string text = render_text();
  EXPECT_NE(text.find("# HELP radu_declared_total Things declared\n# TYPE radu_declared_total counter\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# HELP radu_declared_seconds Time of things\n# TYPE radu_declared_seconds histogram\n"),
            std::string::npos)
      << text;

  // Asking for the counter is enough to create the series, which shows at 0 before any increment.
  // No help is passed here, and the declared one stays.
  counter("radu_declared_total", {{"kind", "a"}});
  text = render_text();
  EXPECT_NE(text.find("# HELP radu_declared_total Things declared\n# TYPE radu_declared_total counter\n"
                      "radu_declared_total{kind=\"a\"} 0\n"),
            std::string::npos)
      << text;
  // The second search starts one character past the first match, so finding nothing proves that
  // the TYPE line occurs once.
  EXPECT_EQ(text.find("# TYPE radu_declared_total counter", text.find("# TYPE radu_declared_total counter") + 1),
            std::string::npos)
      << "written twice:\n"
      << text;

  // A type conflict throws in both orders: declaring a name again with another type, and declaring
  // one that was first used as something else.
  EXPECT_THROW(declare("radu_declared_total", Type::gauge, "x"), std::logic_error);
  gauge("radu_declared_gauge_used");
  EXPECT_THROW(declare("radu_declared_gauge_used", Type::counter, "x"), std::logic_error);
}

}  // namespace
}  // namespace radu::metrics
