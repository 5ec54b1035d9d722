#include <brenk/manifest/context.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace brenk::manifest {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

std::uint32_t le16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (b.at(at) << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}

// Width, height and colour type of a PNG, or nothing when it is not one.
struct PngInfo {
  std::uint32_t width, height;
  int colour_type;
};
std::optional<PngInfo> png_info(const Bytes& b) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() < 33 || !std::equal(signature.begin(), signature.end(), b.begin())) return {};
  if (std::string(b.begin() + 12, b.begin() + 16) != "IHDR") return {};
  return PngInfo{be32(b, 16), be32(b, 20), b[25]};
}

TEST(EmbeddedAssets, StubPageUnderBothSpellings) {
  ASSERT_EQ(EMBEDDED_ASSETS.size(), 1u);
  EXPECT_EQ(EMBEDDED_ASSETS[0].path, "/index.html");
  auto a = platform::lookup_asset(EMBEDDED_ASSETS, "index.html");
  auto b = platform::lookup_asset(EMBEDDED_ASSETS, "/index.html");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->size(), 472u);
  Bytes file = read_file(BRENK_TEST_STUB_PAGE);
  EXPECT_EQ(*a, std::string(file.begin(), file.end()));

  EXPECT_EQ(std::count(a->begin(), a->end(), '\n'), 10);
  EXPECT_TRUE(a->starts_with("<!doctype html>\n<!--\n"));
  EXPECT_TRUE(a->ends_with("\n-->\n<html><body></body></html>\n"));
  EXPECT_EQ(a->find("<script"), std::string::npos);
  EXPECT_EQ(a->find("<title"), std::string::npos);
  EXPECT_EQ(a->find("<style"), std::string::npos);

  // Stored compressed, not as the page's own bytes.
  const auto& stored = EMBEDDED_ASSETS[0].stored;
  EXPECT_LT(stored.size(), a->size());
  EXPECT_FALSE(std::string(stored.begin(), stored.end()).starts_with("<!doctype"));
}

TEST(EmbeddedAssets, EveryLocalPathEndsAtTheStub) {
  auto stub = platform::lookup_asset(EMBEDDED_ASSETS, "/index.html");
  for (const char* path : {"", "/", "index.html", "/index", "/app/qev", "/deep/link/",
                           "/assets/app.js", "/favicon.ico"})
    EXPECT_EQ(platform::resolve_local_page(EMBEDDED_ASSETS, path), stub) << path;
}

TEST(DefaultWindowIcon, SixteenSquareWithTransparentCorner) {
  EXPECT_EQ(DEFAULT_WINDOW_ICON.width, 16u);
  EXPECT_EQ(DEFAULT_WINDOW_ICON.height, 16u);
  ASSERT_EQ(DEFAULT_WINDOW_ICON.rgba.size(), 1024u);
  EXPECT_EQ(DEFAULT_WINDOW_ICON.rgba[3], 0);  // top-left alpha
  // Not blank: the middle is opaque.
  EXPECT_EQ(DEFAULT_WINDOW_ICON.rgba[(8 * 16 + 8) * 4 + 3], 255);
}

TEST(Icons, IcoHoldsSevenImagesAndItsSixteenIsTheWindowIcon) {
  Bytes ico = read_file(std::string(BRENK_TEST_ICON_DIR) + "/icon.ico");
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);  // icon, not cursor
  ASSERT_EQ(le16(ico, 4), 7u);
  struct Want {
    std::uint32_t size;
    bool png;
    std::uint32_t bytes;  // for bitmaps: header, pixels and mask
  } want[] = {{16, false, 1128},  {24, false, 2440},   {32, false, 4264}, {48, false, 9640},
              {64, false, 16936}, {128, false, 67624}, {256, true, 0}};
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t e = 6 + 16 * i;
    const std::uint32_t size = want[i].size;
    EXPECT_EQ(ico[e], size & 0xff) << size;  // 256 written as 0
    EXPECT_EQ(ico[e + 1], size & 0xff) << size;
    EXPECT_EQ(le16(ico, e + 6), 32u) << size;  // bits a pixel
    const std::uint32_t bytes = le32(ico, e + 8), offset = le32(ico, e + 12);
    ASSERT_LE(offset + bytes, ico.size());
    Bytes image(ico.begin() + offset, ico.begin() + offset + bytes);
    if (want[i].png) {
      auto info = png_info(image);
      ASSERT_TRUE(info) << size;
      EXPECT_EQ(info->width, 256u);
      EXPECT_EQ(info->height, 256u);
      EXPECT_EQ(info->colour_type, 6);
      continue;
    }
    EXPECT_EQ(bytes, want[i].bytes) << size;
    EXPECT_EQ(le32(image, 0), 40u);
    EXPECT_EQ(le32(image, 4), size);
    EXPECT_EQ(le32(image, 8), size * 2);  // colour rows and mask rows
    EXPECT_EQ(le16(image, 14), 32u);
    EXPECT_EQ(le32(image, 16), 0u);  // uncompressed
    if (size == 16) {
      // Bottom-up blue, green, red, alpha rows against top-down RGBA.
      Bytes rgba(1024);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const unsigned char* p = &image[40 + ((15 - y) * 16 + x) * 4];
          unsigned char* q = &rgba[(y * 16 + x) * 4];
          q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
      EXPECT_EQ(rgba, DEFAULT_WINDOW_ICON.rgba);
    }
  }
}

TEST(Icons, PngFilesHaveTheirSizes) {
  struct Want {
    const char* name;
    std::uint32_t size;
  } want[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (const auto& w : want) {
    auto info = png_info(read_file(std::string(BRENK_TEST_ICON_DIR) + "/" + w.name));
    ASSERT_TRUE(info) << w.name;
    EXPECT_EQ(info->width, w.size) << w.name;
    EXPECT_EQ(info->height, w.size) << w.name;
    EXPECT_EQ(info->colour_type, 6) << w.name;
  }
}

// The committed files are what the artwork generator draws today.
TEST(Icons, CommittedFilesMatchTheGenerator) {
  auto dir = std::filesystem::temp_directory_path() / ("brenk-icons-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string cmd = std::string("'") + BRENK_TEST_MAKE_ICONS + "' --write '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"})
    EXPECT_TRUE(read_file(dir / name) == read_file(std::string(BRENK_TEST_ICON_DIR) + "/" + name))
        << name << " differs: run the brenk_icons target";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brenk::manifest
