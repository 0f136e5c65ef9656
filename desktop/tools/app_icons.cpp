// The build step that writes the app's icon files: the one drawing of the window and the
// tray (app_icon.cpp) as PNG files of the sizes the install ships, as the Windows icon
// file that holds the sizes of its entries (icon_files.cpp), and the tray's picture of
// each server state.
//
//   radu_app_icons OUT_DIR        writes OUT_DIR/<n>x<n>.png for every size,
//                                 OUT_DIR/icon.ico and OUT_DIR/<state's icon name>.png

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/core/app_icon.hpp"
#include "desktop/core/icon_files.hpp"

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "radu_app_icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: radu_app_icons OUT_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int size : radu::desktop::kIconFileSizes) {
    auto file = radu::desktop::encode_png(size, radu::desktop::draw_app_icon(size));
    if (!file) {
      std::fprintf(stderr, "radu_app_icons: %s\n", file.error().c_str());
      return 1;
    }
    if (!write_file(folder / (std::to_string(size) + "x" + std::to_string(size) + ".png"), *file)) {
      return 1;
    }
  }
  for (auto state : radu::desktop::kTrayStates) {
    const int size = radu::desktop::kTrayIconSize;
    auto file = radu::desktop::encode_png(size, radu::desktop::draw_tray_icon(state, size));
    if (!file) {
      std::fprintf(stderr, "radu_app_icons: %s\n", file.error().c_str());
      return 1;
    }
    if (!write_file(folder / (std::string(radu::desktop::tray_icon_name(state)) + ".png"), *file)) return 1;
  }
  const auto& sizes = radu::desktop::kIcoSizes;
  auto ico = radu::desktop::encode_app_ico(std::vector<int>(sizes.begin(), sizes.end()));
  if (!ico) {
    std::fprintf(stderr, "radu_app_icons: %s\n", ico.error().c_str());
    return 1;
  }
  return write_file(folder / "icon.ico", *ico) ? 0 : 1;
}
