#include "infrastructure/database/claim.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// A folder that others can write (a sticky shared one too) or that belongs to another
// user is named with its mode and the fix; one only its owner writes passes. A lock file
// of another user is refused before it is locked (needs root to make one).
TEST(DatabaseClaim, FoldersOthersCanWriteAndLockFilesOfOthersAreRefused) {
  test::TempDir dir;
  struct Case {
    mode_t mode;
    bool safe;
  };
  for (const Case& c : {Case{0700, true}, Case{0755, true}, Case{0775, false}, Case{0757, false}, Case{01777, false},
                        Case{03770, false}}) {
    SCOPED_TRACE(c.mode);
    const auto folder = dir / ("m" + std::to_string(c.mode));
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const auto unsafe = unsafe_database_folder(folder / "ocpp.db");
    EXPECT_EQ(unsafe.has_value(), !c.safe);
    if (unsafe) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
      EXPECT_EQ(*unsafe, "Database folder " + folder.string() + " can be written by other users (mode " + mode +
                             "), who could plant links or files there to read the database or stop the start: make "
                             "it writable by its owner only (chmod go-w " +
                             folder.string() + ") or choose another database path");
    }
  }
  // Through a link to a safe folder: the folder is what counts.
  std::filesystem::create_directory_symlink(dir / "m448", dir / "to-safe");
  EXPECT_FALSE(unsafe_database_folder(dir / "to-safe" / "ocpp.db"));
  EXPECT_FALSE(unsafe_database_folder(dir / "no-such-folder" / "ocpp.db"));

  if (::geteuid() != 0) GTEST_SKIP() << "making another user's files needs root";
  constexpr uid_t kOther = 65534;
  const auto theirs = dir / "theirs";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
  EXPECT_EQ(unsafe_database_folder(theirs / "ocpp.db"),
            "Database folder " + theirs.string() +
                " belongs to another user (uid 65534), who could reach the database: keep the database in a folder "
                "of your own or choose another database path");

  std::ofstream(dir / "planted.db.lock").put('1');
  ASSERT_EQ(::chown((dir / "planted.db.lock").c_str(), kOther, kOther), 0);
  auto planted = DatabaseClaim::take(dir / "planted.db");
  ASSERT_FALSE(planted);
  EXPECT_EQ(planted.error().refusal, ClaimRefusal::LockNotOwned);
  EXPECT_EQ(planted.error().text, "Database lock " + (dir / "planted.db.lock").string() +
                                      " cannot be taken: it belongs to uid 65534, not to this server's user: remove "
                                      "it or choose another database path");
}

}  // namespace
}  // namespace radu::db
