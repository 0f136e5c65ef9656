#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "desktop/core/app_icon.hpp"
#include "desktop/core/icon_files.hpp"

namespace radu::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32_at(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}
std::uint32_t le16_at(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t le32_at(const Bytes& b, std::size_t at) { return le16_at(b, at) | (le16_at(b, at + 2) << 16); }

// The pixels of a PNG in the plain form (8-bit RGBA, no interlace, filter 0 rows), with
// its width and height, after checking its signature and every chunk's CRC; nullopt and
// a failure otherwise.
struct Decoded {
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};
std::optional<Decoded> decode_png(const Bytes& png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return std::nullopt;
  }
  Decoded out;
  Bytes packed;
  bool ended = false;
  for (std::size_t at = 8; at < png.size();) {
    if (at + 12 > png.size()) return std::nullopt;
    const std::uint32_t length = be32_at(png, at);
    if (at + 12 + length > png.size()) return std::nullopt;
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const auto crc = crc32(0L, png.data() + at + 4, static_cast<uInt>(length + 4));
    EXPECT_EQ(crc, be32_at(png, at + 8 + length)) << type;
    const std::uint8_t* data = png.data() + at + 8;
    if (type == "IHDR") {
      out.width = be32_at(png, at + 8);
      out.height = be32_at(png, at + 12);
      EXPECT_EQ(Bytes(data + 8, data + 13), (Bytes{8, 6, 0, 0, 0}));
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  EXPECT_TRUE(ended);
  Bytes raw((out.width * 4 + 1) * out.height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_size != raw.size()) {
    ADD_FAILURE() << "the image data does not unpack to " << out.width << " x " << out.height;
    return std::nullopt;
  }
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const auto row = raw.begin() + static_cast<std::ptrdiff_t>(y * (out.width * 4 + 1));
    EXPECT_EQ(*row, 0) << "row " << y;
    out.rgba.insert(out.rgba.end(), row + 1, row + 1 + out.width * 4);
  }
  return out;
}

TEST(IconFiles, PngHoldsTheDrawingAtItsSize) {
  for (int size : kIconFileSizes) {
    auto png = encode_png(size, draw_app_icon(size));
    ASSERT_TRUE(png.has_value()) << png.error();
    auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded.has_value()) << size;
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(size));
    EXPECT_TRUE(decoded->rgba == draw_app_icon(size)) << size;
  }
  EXPECT_FALSE(encode_png(4, Bytes(4 * 4 * 4 - 1)).has_value());
}

// The Windows icon file: header, a directory of one entry per size (256 written as 0),
// each entry's bytes a PNG of the drawing at that size, the images laid end to end
// after the directory and filling the file.
TEST(IconFiles, IcoHoldsOnePngEntryPerSize) {
  const std::vector<int> sizes(kIcoSizes.begin(), kIcoSizes.end());
  auto ico = encode_app_ico(sizes);
  ASSERT_TRUE(ico.has_value()) << ico.error();
  const Bytes& file = *ico;
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(le16_at(file, 0), 0u);  // reserved
  EXPECT_EQ(le16_at(file, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(le16_at(file, 4), sizes.size());
  std::size_t next = 6 + 16 * sizes.size();
  ASSERT_GE(file.size(), next);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t entry = 6 + 16 * i;
    const int size = sizes[i];
    EXPECT_EQ(file[entry], size == 256 ? 0 : size) << size;
    EXPECT_EQ(file[entry + 1], size == 256 ? 0 : size) << size;
    EXPECT_EQ(file[entry + 2], 0) << "no palette";
    EXPECT_EQ(file[entry + 3], 0);
    EXPECT_EQ(le16_at(file, entry + 4), 1u);
    EXPECT_EQ(le16_at(file, entry + 6), 32u);
    const std::uint32_t length = le32_at(file, entry + 8);
    const std::uint32_t offset = le32_at(file, entry + 12);
    EXPECT_EQ(offset, next) << size;
    ASSERT_LE(std::size_t{offset} + length, file.size()) << size;
    next = std::size_t{offset} + length;
    auto decoded = decode_png(Bytes(file.begin() + offset, file.begin() + offset + length));
    ASSERT_TRUE(decoded.has_value()) << size;
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(size));
    EXPECT_TRUE(decoded->rgba == draw_app_icon(size)) << size;
  }
  EXPECT_EQ(next, file.size());
  EXPECT_EQ(std::vector<int>(kIcoSizes.begin(), kIcoSizes.end()), (std::vector<int>{16, 32, 48, 64, 128, 256}));

  // An entry outside what the directory can name is refused, not written wrapped.
  EXPECT_FALSE(encode_app_ico({512}).has_value());
  EXPECT_FALSE(encode_app_ico({0}).has_value());
}

// The tray's picture of each state is the app's drawing with the bolt in the state's
// colour (running is the app's picture itself); only the failed start's has a ring, in
// the same red, at the disc's edge.
TEST(IconFiles, TrayPicturesShowTheStateInTheBoltsColour) {
  struct Row {
    TrayState state;
    std::uint8_t bolt[3];
    bool ring;
  };
  const Row rows[] = {{TrayState::running, {0x22, 0xC5, 0x5E}, false},
                      {TrayState::stopped, {0x9C, 0xA3, 0xAF}, false},
                      {TrayState::start_failed, {0xEF, 0x44, 0x44}, true}};
  const int size = kTrayIconSize;
  EXPECT_EQ(draw_tray_icon(TrayState::running, size), draw_app_icon(size));
  const auto at = [size](const Bytes& rgba, int x, int y) {
    const auto* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
    return Bytes(p, p + 4);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(tray_icon_name(row.state));
    const Bytes pixels = draw_tray_icon(row.state, size);
    const Bytes bolt{row.bolt[0], row.bolt[1], row.bolt[2], 0xFF};
    const Bytes disc{0x2B, 0x2F, 0x36, 0xFF};
    EXPECT_EQ(at(pixels, 0, 0)[3], 0);                           // a transparent corner
    EXPECT_EQ(at(pixels, size * 9 / 20, size * 3 / 4), bolt);    // the bolt's lower stroke
    EXPECT_EQ(at(pixels, size / 8 + 2, size / 2), disc);         // the disc left of the centre
    EXPECT_EQ(at(pixels, 3, size / 2), row.ring ? bolt : disc);  // the disc's left edge
    std::size_t coloured = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      if (Bytes(pixels.begin() + static_cast<std::ptrdiff_t>(i), pixels.begin() + static_cast<std::ptrdiff_t>(i + 4)) ==
          bolt) {
        ++coloured;
      }
    }
    const std::size_t all = static_cast<std::size_t>(size) * size;
    EXPECT_GT(coloured, all / 20);
    EXPECT_LT(coloured, row.ring ? all * 2 / 5 : all * 3 / 10);
  }
  EXPECT_NE(tray_icon_name(TrayState::running), tray_icon_name(TrayState::stopped));
  EXPECT_NE(tray_icon_name(TrayState::stopped), tray_icon_name(TrayState::start_failed));
}

}  // namespace
}  // namespace radu::desktop
