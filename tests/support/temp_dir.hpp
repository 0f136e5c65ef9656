#pragma once
// A temporary folder for one test: created empty below the system's temporary folder,
// removed with its content when the object goes.

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace radu::test {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("radu-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    // Owner-only whatever the umask: a server refuses a database folder others can write.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // The path of a file in the folder, as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // The database URL of a SQLite file in the folder, created on first open.
  std::string url(const std::string& name = "ocpp.db") const { return "sqlite://" + file(name) + "?mode=rwc"; }

 private:
  std::filesystem::path path_;
};

}  // namespace radu::test
