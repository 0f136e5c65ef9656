#pragma once
// A PostgreSQL 15 server of the test process's own: a cluster made by initdb in a
// temporary folder and started by pg_ctl on a free loopback port, on first use, and
// stopped (its folder removed) when the process ends. PostgreSQL refuses to run as
// root, so a root test process (CI) runs the server's programs as the unprivileged
// user "nobody" through runuser. The cluster uses the C locale (texts sort by their
// bytes, as in SQLite) and password sign-in (scram-sha-256) over TCP.
//
//   auto url = radu::test::PostgresCluster::shared().create_database();
//   // "postgres://radu:…@127.0.0.1:<port>/radu_test_<n>", a new empty database
//
// A machine without the server's programs (Debian's postgresql-15) fails the test that
// asks for one, naming what is missing.

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/url.hpp"
#include "support/free_port.hpp"

namespace radu::test {

class PostgresCluster {
 public:
  static constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";
  static constexpr const char* kUser = "radu";
  static constexpr const char* kPassword = "radu-test-password";

  // The process's cluster, started on the first call. Throws when it cannot start.
  static PostgresCluster& shared() {
    static std::unique_ptr<PostgresCluster> cluster;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!cluster) cluster.reset(new PostgresCluster());
    return *cluster;
  }

  ~PostgresCluster() {
    if (started_) (void)run_as_owner({pg_ctl(), "-D", data_.string(), "-m", "immediate", "-w", "stop"});
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  std::uint16_t port() const { return port_; }
  // The URL of a database of this cluster.
  std::string url(const std::string& database) const {
    return std::string("postgres://") + kUser + ":" + kPassword + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database;
  }
  // A new empty database; its URL.
  std::string create_database() {
    const std::string name = "radu_test_" + std::to_string(next_database_.fetch_add(1));
    admin_execute("CREATE DATABASE \"" + name + "\" TEMPLATE template0");
    return url(name);
  }
  // Runs one statement on the cluster's maintenance database.
  void admin_execute(const std::string& sql) {
    std::lock_guard lock(admin_mutex_);
    if (!admin_) {
      auto c = db::Connection::open_postgres(target("postgres"));
      if (!c) throw std::runtime_error("cannot reach the test PostgreSQL: " + c.error().to_string());
      admin_ = std::make_unique<db::Connection>(std::move(*c));
    }
    if (auto r = admin_->execute(sql); !r) throw std::runtime_error(sql + ": " + r.error().to_string());
  }
  db::PostgresTarget target(const std::string& database) const {
    db::PostgresTarget t;
    t.host = "127.0.0.1";
    t.port = port_;
    t.user = kUser;
    t.password = kPassword;
    t.database = database;
    return t;
  }

 private:
  PostgresCluster() {
    if (!std::filesystem::exists(std::filesystem::path(kBinDir) / "initdb")) {
      throw std::runtime_error(std::string("PostgreSQL 15 is not installed (no ") + kBinDir +
                               "/initdb): run scripts/install-deps.sh");
    }
    char pattern[] = "/tmp/radu-pg-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make the cluster's folder");
    root_ = pattern;
    data_ = root_ / "data";
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user 'nobody' to run PostgreSQL as");
      owner_ = "nobody";
      if (::chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        throw std::runtime_error("cannot hand the cluster's folder to nobody");
      }
    }
    const auto pwfile = root_ / "pw";
    { std::ofstream(pwfile) << kPassword << "\n"; }
    if (!owner_.empty()) {
      const passwd* nobody = ::getpwnam(owner_.c_str());
      (void)::chown(pwfile.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    ::chmod(pwfile.c_str(), 0600);
    if (run_as_owner({bin("initdb"), "-D", data_.string(), "-U", kUser, "--pwfile=" + pwfile.string(),
                      "--auth=scram-sha-256", "--locale=C", "--encoding=UTF8", "--no-sync"}) != 0) {
      throw std::runtime_error("initdb failed: " + read_log());
    }
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
      port_ = free_port();
      const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
                                  root_.string() +
                                  " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                                  " -c max_connections=200";
      started_ = run_as_owner({pg_ctl(), "-D", data_.string(), "-o", options, "-l", (root_ / "server.log").string(),
                               "-w", "-t", "60", "start"}) == 0;
    }
    if (!started_) throw std::runtime_error("pg_ctl start failed: " + read_log());
  }

  static std::string bin(const char* name) { return std::string(kBinDir) + "/" + name; }
  static std::string pg_ctl() { return bin("pg_ctl"); }

  std::string read_log() const {
    std::ifstream in(root_ / "server.log");
    std::stringstream s;
    s << in.rdbuf();
    std::ifstream out(root_ / "tool.log");
    s << out.rdbuf();
    return s.str();
  }

  // Runs a program (as the cluster's owner when the test runs as root); its exit status.
  int run_as_owner(std::vector<std::string> args) const {
    if (!owner_.empty()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", owner_, "--"});
    const std::string log = (root_ / "tool.log").string();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (FILE* f = std::fopen(log.c_str(), "a")) {
        ::dup2(::fileno(f), 1);
        ::dup2(::fileno(f), 2);
      }
      ::chdir("/");
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path root_;
  std::filesystem::path data_;
  std::string owner_;
  std::uint16_t port_ = 0;
  bool started_ = false;
  std::atomic<int> next_database_{1};
  std::mutex admin_mutex_;
  std::unique_ptr<db::Connection> admin_;
};

}  // namespace radu::test
