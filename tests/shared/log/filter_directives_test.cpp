// Log directives as the output reads them: a level or target it cannot read, or a target
// that names none of the program's, is reported and skipped, and without a default level
// what is left logs at info, never nothing. The list of known targets follows the sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shared/log/filter.hpp"
#include "shared/log/log.hpp"
#include "shared/log/targets.hpp"

namespace radu::log {
namespace {

bool program_target(std::string_view t) { return known_target(t); }

TEST(LogDirectives, EachDirectiveGivesItsLevelAndNoneSilencesTheLog) {
  struct Case {
    const char* directive;
    std::vector<std::string> refused;
    // The most verbose level written for the server's target and for a database one
    // (none: off).
    std::optional<Level> server;
    std::optional<Level> database;
  };
  const std::string db = "kovalta_radu::infrastructure::database::pool";
  const std::vector<Case> cases = {
      {"", {}, Level::info, Level::info},
      {"warn", {}, Level::warn, Level::warn},
      {"ERROR", {}, Level::error, Level::error},
      {"trace", {}, Level::trace, Level::trace},
      {"verbose", {"verbose"}, Level::info, Level::info},
      {"nosuch=debug", {"nosuch=debug"}, Level::info, Level::info},
      {"kovalta_radu::nosuch=debug", {"kovalta_radu::nosuch=debug"}, Level::info, Level::info},
      {"warn,nosuch=debug", {"nosuch=debug"}, Level::warn, Level::warn},
      {"info,kovalta_radu::infrastructure::database=debug", {}, Level::info, Level::debug},
      {"kovalta_radu::infrastructure::database=debug,loud!", {"loud!"}, Level::info, Level::debug},
      {"kovalta_radu=debug", {}, Level::debug, Level::debug},
      {"debug,kovalta_radu::server=off", {}, std::nullopt, Level::debug},
      {"info,kovalta_radu::server=loud", {"kovalta_radu::server=loud"}, Level::info, Level::info},
      {"off", {}, std::nullopt, std::nullopt},
  };
  const auto most = [](const Filter& f, std::string_view target) -> std::optional<Level> {
    for (Level l : {Level::trace, Level::debug, Level::info, Level::warn, Level::error}) {
      if (f.enabled(l, target)) return l;
    }
    return std::nullopt;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directive);
    std::vector<std::string> refused;
    const Filter f = Filter::parse(c.directive, &refused, program_target);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(most(f, "kovalta_radu::server"), c.server);
    EXPECT_EQ(most(f, db), c.database);
  }
}

TEST(LogDirectives, KnownTargetsAreTheProgramsOrTheirStarts) {
  EXPECT_TRUE(known_target("kovalta_radu"));
  EXPECT_TRUE(known_target("kovalta_radu::infrastructure"));
  EXPECT_TRUE(known_target("kovalta_radu::infrastructure::database::pool"));
  EXPECT_TRUE(known_target("radu_desktop::bridge"));  // the desktop test asks for its debug lines
  EXPECT_FALSE(known_target("kovalta_radu::infra"));
  EXPECT_FALSE(known_target("kovalta_radu::infrastructure::database::pool::x"));
  EXPECT_FALSE(known_target("nosuch"));
}

// Every target written in the sources is on the list, so that a directive naming it is
// never refused.
TEST(LogDirectives, EveryTargetOfTheSourcesIsKnown) {
  const std::filesystem::path root(RADU_SOURCE_ROOT);
  const std::regex literal(R"re("((kovalta_radu|radu_desktop)(::[a-z0-9_]+)*)")re");
  std::set<std::string> missing;
  std::size_t seen = 0;
  for (const char* dir : {"src", "apps", "desktop/core", "desktop/gtk"}) {
    if (!std::filesystem::exists(root / dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".hpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        if (line.find("//") != std::string::npos && line.find("//") < line.find('"')) continue;  // a comment
        for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
          ++seen;
          if (!known_target((*it)[1].str())) missing.insert((*it)[1].str() + " (" + entry.path().string() + ")");
        }
      }
    }
  }
  EXPECT_GT(seen, 40u);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// A mark is written at every level the output's filter may ask for, and not when every
// target is off.
TEST(LogMarkDeathTest, StartAndStopLinesAreWrittenAtEveryLevel) {
  for (const char* level : {"error", "warn", "info", "debug", "trace"}) {
    SCOPED_TRACE(level);
    EXPECT_EXIT(
        {
          install({.filter = std::string(level), .format = Format::text, .stream = Stream::stderr_stream});
          mark("kovalta_radu::server", "started");
          flush();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^[0-9T:.Z-]+  INFO kovalta_radu::server: started\n$");
  }
  EXPECT_EXIT(
      {
        install({.filter = "off", .format = Format::text, .stream = Stream::stderr_stream});
        mark("kovalta_radu::server", "started");
        flush();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// A reload gives the installed output a new filter; the next lines follow it.
TEST(LogMarkDeathTest, ReconfigureReplacesTheFilter) {
  EXPECT_EXIT(
      {
        install({.filter = "warn", .format = Format::text, .stream = Stream::stderr_stream});
        info("kovalta_radu::server", "hidden");
        reconfigure({.filter = "debug", .format = Format::text, .stream = Stream::stderr_stream});
        debug("kovalta_radu::server", "shown");
        flush();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^[0-9T:.Z-]+ DEBUG kovalta_radu::server: shown\n$");
}

}  // namespace
}  // namespace radu::log
