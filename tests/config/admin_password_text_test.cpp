// The one-key edit of the settings text: `[admin].password` set, every other line kept.
#include <gtest/gtest.h>

#include "config/settings_text.hpp"

namespace radu::config {
namespace {

// The edit takes one of three ways. A password key found under [admin] has its line replaced,
// keeping the indent and dropping the trailing comment. A section without the key gets it directly
// below the header. A text without an [admin] header gets a blank line and a new section at its
// end.
TEST(AdminPasswordText, SetsOnlyThePasswordLineOfTheAdminSection) {
  struct Case {
    const char* name;
    std::string before;
    std::optional<std::string> after;  // nullopt: the edit is refused
  };
  const Case cases[] = {
      {"an indented key under a commented header",
       "[admin] # who signs in first\n  password = \"\" # empty\n[database]\npassword = \"\"\n",
       "[admin] # who signs in first\n  password = \"pw-123456\"\n[database]\npassword = \"\"\n"},
      {"a key of another section with the same name",
       "[database.postgres]\npassword = \"db\"\n[admin]\nusername = \"ops\"\n",
       "[database.postgres]\npassword = \"db\"\n[admin]\npassword = \"pw-123456\"\nusername = \"ops\"\n"},
      {"a text without a final line end", "[server]\napi_port = 8080",
       "[server]\napi_port = 8080\n\n[admin]\npassword = \"pw-123456\"\n"},
      {"an empty text", "", "\n[admin]\npassword = \"pw-123456\"\n"},
      {"an admin table given inline", "admin = { username = \"ops\" }\n", std::nullopt},
      {"a subtable of admin only", "[admin.extra]\nkey = 1\n",
       "[admin.extra]\nkey = 1\n\n[admin]\npassword = \"pw-123456\"\n"},
  };
  // An inline admin table is refused rather than rewritten, while [admin.extra] alone does not
  // count as the [admin] section, so the section is still appended.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_admin_password(c.before, "pw-123456"), c.after);
  }
}

// True covers a missing section, a missing key and an empty string. A value of another type, such
// as 12 or an array named admin, counts as set, and a text that does not parse gives nullopt.
TEST(AdminPasswordText, TellsWhetherThePasswordIsUnset) {
  EXPECT_EQ(admin_password_unset(""), true);
  EXPECT_EQ(admin_password_unset("[admin]\nusername = \"ops\"\n"), true);
  EXPECT_EQ(admin_password_unset("[admin]\npassword = \"\"\n"), true);
  EXPECT_EQ(admin_password_unset("[admin]\npassword = \"set-already\"\n"), false);
  EXPECT_EQ(admin_password_unset("[admin]\npassword = 12\n"), false);
  EXPECT_EQ(admin_password_unset("admin = [\"ops\"]\n"), false);
  EXPECT_EQ(admin_password_unset("[admin\n"), std::nullopt);
}

}  // namespace
}  // namespace radu::config
