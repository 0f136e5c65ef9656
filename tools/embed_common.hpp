// The steps the build's asset embedders share: reading a file whole, compressing it with
// Brotli (quality 11, 22-bit window) and replacing the generated source in one rename, so
// a failed or interrupted step never leaves a half-written file for the compiler.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace radu::embed {

inline bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return static_cast<bool>(in) || in.eof();
}

inline bool compress(const std::string& plain, std::vector<std::uint8_t>& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data())) {
    return false;
  }
  out.resize(size);
  return true;
}

// Writes `text` to OUTPUT.tmp, then renames it over `output`. Reports a failure on stderr
// under the tool's name and returns false.
inline bool write_atomically(const std::filesystem::path& output, const std::string& text, std::string_view tool) {
  const std::filesystem::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << tool << ": cannot write " << temporary << "\n";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::cerr << tool << ": cannot write " << output << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace radu::embed
