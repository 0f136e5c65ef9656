#include "infrastructure/database/claim.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "support/lock_holder.hpp"
#include "support/temp_dir.hpp"

namespace radu::db {
namespace {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A claim holds the file for this process's other runs as well, and its release frees
// it; the lock file holds the holder's process id and is left for the next claim.
TEST(DatabaseClaim, OneClaimPerFileInAProcessUntilItIsReleased) {
  test::TempDir dir;
  const auto db = dir / "ocpp.db";
  auto first = DatabaseClaim::take(db);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(read_text(dir / "ocpp.db.lock"), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(std::filesystem::status(dir / "ocpp.db.lock").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The same file, also by another spelling of its path, is refused.
  for (const auto& path : {db, dir.path() / "." / "ocpp.db"}) {
    auto second = DatabaseClaim::take(path);
    ASSERT_FALSE(second) << path;
    EXPECT_EQ(second.error().refusal, ClaimRefusal::HeldHere);
    EXPECT_EQ(second.error().holder, ::getpid());
    EXPECT_EQ(second.error().text, "Database " + db.string() + " is in use by another server run of this process (pid " +
                                       std::to_string(::getpid()) + ")");
  }
  // Another file is not.
  EXPECT_TRUE(DatabaseClaim::take(dir / "other.db"));

  // A moved claim still holds; released, the file is free again.
  DatabaseClaim moved = std::move(*first);
  EXPECT_FALSE(DatabaseClaim::take(db));
  moved.release();
  EXPECT_FALSE(moved.held());
  EXPECT_TRUE(std::filesystem::exists(dir / "ocpp.db.lock"));
  EXPECT_TRUE(DatabaseClaim::take(db));
}

// A file that another process holds is refused with that process's id; once that process
// is killed, the kernel has dropped its lock and the next claim succeeds, although the
// lock file is still there.
TEST(DatabaseClaim, AnotherProcessHoldsTheFileUntilItIsKilled) {
  test::TempDir dir;
  const auto db = dir / "ocpp.db";
  test::LockHolder holder(DatabaseClaim::lock_path_of(db));
  ASSERT_TRUE(holder.held());
  auto refused = DatabaseClaim::take(db);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().refusal, ClaimRefusal::HeldElsewhere);
  EXPECT_EQ(refused.error().holder, holder.pid());
  EXPECT_EQ(refused.error().text, "Database " + db.string() + " is in use by another RADU process (pid " +
                                      std::to_string(holder.pid()) + ")");

  holder.kill();
  ASSERT_TRUE(std::filesystem::exists(dir / "ocpp.db.lock"));
  auto claimed = DatabaseClaim::take(db);
  ASSERT_TRUE(claimed) << claimed.error().text;
  EXPECT_EQ(read_text(dir / "ocpp.db.lock"), std::to_string(::getpid()) + "\n");
}

// A database reached through a symbolic link is claimed at its real place; a lock file
// that is itself a link, or in a folder that does not exist, is not taken.
TEST(DatabaseClaim, LinksAndMissingFolders) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  auto via_link = DatabaseClaim::take(dir / "link" / "ocpp.db");
  ASSERT_TRUE(via_link) << via_link.error().text;
  EXPECT_TRUE(std::filesystem::exists(dir / "real" / "ocpp.db.lock"));
  EXPECT_FALSE(DatabaseClaim::take(dir / "real" / "ocpp.db"));

  // A lock file that is a link is never followed: what it points at is left as it is.
  std::ofstream(dir / "elsewhere").put('x');
  std::filesystem::create_symlink(dir / "elsewhere", dir / "linked.db.lock");
  auto linked = DatabaseClaim::take(dir / "linked.db");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().refusal, ClaimRefusal::LockUnavailable);
  EXPECT_EQ(read_text(dir / "elsewhere"), "x");

  auto missing = DatabaseClaim::take(dir / "no-such-folder" / "ocpp.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().refusal, ClaimRefusal::LockUnavailable);
  EXPECT_TRUE(missing.error().text.starts_with("Database lock " + (dir / "no-such-folder" / "ocpp.db.lock").string() +
                                               " cannot be taken: "))
      << missing.error().text;
}

}  // namespace
}  // namespace radu::db
