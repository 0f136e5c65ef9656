// The build step that writes the app's icon files: the one drawing of the window and the
// tray (app_icon.cpp) as PNG files of the sizes the install ships.
//
//   radu_app_icons OUT_DIR        writes OUT_DIR/<n>x<n>.png for every size
//
// The PNG is the plain form: 8-bit RGBA, no interlace, each row with filter 0, the image
// data in one zlib stream.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/core/app_icon.hpp"

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

bool png(int size, const std::vector<std::uint8_t>& rgba, std::vector<std::uint8_t>& out) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter set 0, no interlace
  chunk(out, "IHDR", header);

  const std::size_t row = static_cast<std::size_t>(size) * 4;
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * y),
               rgba.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)));
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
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
    std::vector<std::uint8_t> file;
    if (!png(size, radu::desktop::draw_app_icon(size), file)) {
      std::fprintf(stderr, "radu_app_icons: cannot compress the %d px icon\n", size);
      return 1;
    }
    const auto path = folder / (std::to_string(size) + "x" + std::to_string(size) + ".png");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
      std::fprintf(stderr, "radu_app_icons: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
