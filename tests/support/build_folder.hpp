// The build folder of the running test executable, for work files that must not be shared
// between two build folders (two checkouts testing at once):
//
//   const auto work = radu::test::build_work_dir("ocpp_rpc");  // <build folder>/ocpp_rpc
//
// The test executables live at the top of their build folder. Header-only.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace radu::test {

// `<folder of this executable>/<name>`; under the temporary folder when the executable's
// path cannot be read.
inline std::filesystem::path build_work_dir(std::string_view name) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto base = ec ? std::filesystem::temp_directory_path() : exe.parent_path();
  return base / name;
}

}  // namespace radu::test
