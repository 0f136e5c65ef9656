/*
 * Turns square RGBA pixels into PNG bytes, and a list of sizes into one ICO file, all in memory.
 * Integers are appended byte by byte, so the result does not depend on the machine's byte order:
 * PNG fields go out high byte first, ICO fields low byte first. The ICO encoder draws each size,
 * passes it through the PNG encoder and only then writes the directory, which needs the finished
 * lengths. The first size that fails ends the call with its error text.
 */
#include "desktop/core/icon_files.hpp"

#include <zlib.h>

#include <iterator>

#include "desktop/core/app_icon.hpp"

namespace radu::desktop {

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// The length field counts `data` alone, while the checksum also covers the four type letters, so
// `start` is taken after the length is written. The fifth element of `type` is the literal's
// closing null and is not copied.
void png_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(int size, const std::vector<std::uint8_t>& rgba) {
  const std::size_t row = static_cast<std::size_t>(size) * 4;
  // A 16 px picture needs 16 * 4 * 16 = 1024 bytes; the row copies below stay inside `rgba`
  // because of this check.
  if (size <= 0 || rgba.size() != row * static_cast<std::size_t>(size)) {
    return std::unexpected("the pixels are not " + std::to_string(size) + " x " + std::to_string(size) + " RGBA");
  }
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> header;
  put_be32(header, static_cast<std::uint32_t>(size));
  put_be32(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter set 0, no interlace
  png_chunk(out, "IHDR", header);

  std::vector<std::uint8_t> raw;
  // Each row gains its leading filter byte: 16 px gives (64 + 1) * 16 = 1040 bytes.
  raw.reserve((row + 1) * static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * y),
               rgba.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)));
  }
  // The worst-case size; `compress2` replaces it with the length really written, and the buffer is
  // cut to that before it becomes a chunk.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return std::unexpected("cannot compress the " + std::to_string(size) + " px picture");
  }
  packed.resize(packed_size);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", {});
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_app_ico(const std::vector<int>& sizes) {
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : sizes) {
    if (size < 1 || size > 256) {
      return std::unexpected("an icon file entry cannot be " + std::to_string(size) + " px");
    }
    auto image = encode_png(size, draw_app_icon(size));
    if (!image) return std::unexpected(std::move(image.error()));
    images.push_back(std::move(*image));
  }
  // The header (reserved, type 1 = icon, count), one 16-byte directory entry per image,
  // then the images in the same order.
  std::vector<std::uint8_t> out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<std::uint32_t>(images.size()));
  // Offsets count from the start of the file: with six images the first begins at 6 + 16 * 6 =
  // 102.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // `sizes[i]` belongs to `images[i]` because a failed size returns above instead of being
    // skipped.
    const auto side = static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]);
    out.insert(out.end(), {side, side, 0, 0});  // width, height, no palette, reserved
    put_le16(out, 1);                           // colour planes
    put_le16(out, 32);                          // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(images[i].size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace radu::desktop
