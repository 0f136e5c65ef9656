/*
 * Hands server answers to a JSON Schema validator run by node and turns its outcome into text. The
 * package install script runs first; then the answers are joined into one JSON array, which is
 * written with the freshly built API document to a scratch directory for answers.mjs to read. Both
 * shell steps report through their exit status, and an empty result means the validator ended with
 * 0.
 */
#include "interfaces/http/openapi/answer_check.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "interfaces/http/openapi/document.hpp"
#include "interfaces/http/openapi/writer.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"

namespace radu::http::openapi::testing {

namespace fs = std::filesystem;

namespace {

// Runs a shell command line; its output (stdout and stderr) and exit status.
std::pair<int, std::string> run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "cannot start: " + command};
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit status; -1 makes it count as failed.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Keeps a path with spaces one shell word; the path must not hold a single quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

std::string answers_report(const std::vector<SchemaAnswer>& answers) {
  const fs::path source = RADU_APIDOC_SOURCE;
  const fs::path work = RADU_APIDOC_WORK;
  const auto [installed, install_output] = run("bash " + quoted(source.parent_path() / "support" / "node_packages.sh") +
                                               " " + quoted(source) + " " + quoted(work) + " apidoc --ignore-scripts");
  if (installed != 0) return "the validator's packages could not be installed:\n" + install_output;

  std::string list = "[";
  for (const auto& a : answers) {
    // The body is pasted into the list unescaped, so one broken answer would spoil the whole list.
    if (!json::parse(a.body)) return a.what + ": the answer is not JSON: " + a.body.substr(0, 500);
    if (list.size() > 1) list += ',';
    list += "{\"component\":";
    json::write_string(a.component, list);
    list += ",\"what\":";
    json::write_string(a.what, list);
    list += ",\"answer\":" + a.body + "}";
  }
  list += "]";

  std::random_device rd;
  const fs::path dir =
      fs::temp_directory_path() / ("radu-answers-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so node finds complete files.
  std::ofstream(dir / "openapi.json", std::ios::binary) << write(ApiDoc::openapi());
  std::ofstream(dir / "answers.json", std::ios::binary) << list;
  const auto [status, output] = run("node " + quoted(source / "answers.mjs") + " " + quoted(work / "node") + " " +
                                    quoted(dir / "openapi.json") + " " + quoted(dir / "answers.json"));
  // With an error code a failed cleanup does not throw and hide the result.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status == 0 ? std::string() : output;
}

}  // namespace radu::http::openapi::testing
