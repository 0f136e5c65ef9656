#pragma once
// Helpers for the database tests: a temporary folder per test and URLs into it.

#include <filesystem>
#include <random>
#include <string>

namespace radu::db::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("radu-db-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string url(const std::string& name = "ocpp.db") const {
    return "sqlite://" + file(name) + "?mode=rwc";
  }

 private:
  std::filesystem::path path_;
};

}  // namespace radu::db::testing
