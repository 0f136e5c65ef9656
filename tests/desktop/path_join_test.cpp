#include <gtest/gtest.h>

#include "desktop/core/path_join.hpp"

namespace radu::desktop {
namespace {

struct Case {
  const char* config_path;
  const char* sqlite_path;
  std::optional<std::string> resolved;  // nullopt: left as it is
};

TEST(PathJoin, WindowsRules) {
  const Case cases[] = {
      {R"(C:\Users\u\AppData\Roaming\kovalta-csms\config.toml)", "./ocpp.db",
       R"(C:\Users\u\AppData\Roaming\kovalta-csms\./ocpp.db)"},
      {R"(C:\cfg\config.toml)", R"(data\ocpp.db)", R"(C:\cfg\data\ocpp.db)"},
      {R"(C:\cfg\config.toml)", "../up/ocpp.db", R"(C:\cfg\../up/ocpp.db)"},
      // A root but no drive: the drive of the folder in front.
      {R"(C:\cfg\config.toml)", R"(\db\ocpp.db)", R"(C:\db\ocpp.db)"},
      // Absolute: left alone.
      {R"(C:\cfg\config.toml)", R"(D:\db\ocpp.db)", std::nullopt},
      {R"(C:\cfg\config.toml)", R"(\\server\share\ocpp.db)", std::nullopt},
      // A drive without a root is not absolute, and the join gives it back.
      {R"(C:\cfg\config.toml)", "D:ocpp.db", "D:ocpp.db"},
      // The folder's own trailing separator is not doubled; a bare drive gets none.
      {R"(C:\config.toml)", "ocpp.db", R"(C:\ocpp.db)"},
      {"C:config.toml", "ocpp.db", "C:ocpp.db"},
      {R"(\\srv\share\cfg\config.toml)", "ocpp.db", R"(\\srv\share\cfg\ocpp.db)"},
      {R"(\\srv\share\config.toml)", R"(\db.sqlite)", R"(\\srv\share\db.sqlite)"},
      // A bare file name: the folder part is empty, the path stays as written.
      {"config.toml", "./ocpp.db", "./ocpp.db"},
      // No folder part at all.
      {"", "ocpp.db", std::nullopt},
      {R"(C:\)", "ocpp.db", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_relative_path(c.config_path, c.sqlite_path, PathStyle::windows), c.resolved)
        << c.config_path << " + " << c.sqlite_path;
  }
}

TEST(PathJoin, PosixRules) {
  const Case cases[] = {
      {"/home/u/.config/kovalta-csms/config.toml", "./ocpp.db", "/home/u/.config/kovalta-csms/./ocpp.db"},
      {"/home/u/cfg/config.toml", "data/ocpp.db", "/home/u/cfg/data/ocpp.db"},
      {"/home/u/cfg/config.toml", "/var/lib/ocpp.db", std::nullopt},
      // A backslash is a plain character here.
      {"/home/u/cfg/config.toml", R"(\db.sqlite)", R"(/home/u/cfg/\db.sqlite)"},
      {"/config.toml", "ocpp.db", "/ocpp.db"},
      {"config.toml", "ocpp.db", "ocpp.db"},
      {"/", "ocpp.db", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_relative_path(c.config_path, c.sqlite_path, PathStyle::posix), c.resolved)
        << c.config_path << " + " << c.sqlite_path;
  }
}

TEST(PathJoin, Absoluteness) {
  EXPECT_TRUE(is_absolute_path(R"(C:\x)", PathStyle::windows));
  EXPECT_TRUE(is_absolute_path("C:/x", PathStyle::windows));
  EXPECT_FALSE(is_absolute_path(R"(\x)", PathStyle::windows));
  EXPECT_FALSE(is_absolute_path("C:x", PathStyle::windows));
  EXPECT_FALSE(is_absolute_path("/x", PathStyle::windows));
  EXPECT_TRUE(is_absolute_path("/x", PathStyle::posix));
  EXPECT_FALSE(is_absolute_path("x/y", PathStyle::posix));
}

}  // namespace
}  // namespace radu::desktop
