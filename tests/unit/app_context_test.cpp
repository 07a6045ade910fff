#include "main/app_context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/process.hpp"

namespace hf = halvi::framework;

namespace {

const hf::AppContext& context() {
  static const hf::AppContext ctx = [] {
    auto built = halvi::shell::app_context();
    EXPECT_TRUE(built) << built.error();
    return built ? std::move(*built) : hf::AppContext{};
  }();
  return ctx;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AppContext, Identity) {
  const auto& c = context().config;
  EXPECT_EQ(c.product_name, "Halvi-pellor");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "io.halvi.desktop.pellor");
  EXPECT_FALSE(c.publisher);
  EXPECT_FALSE(c.main_binary_name);
  EXPECT_TRUE(c.windows.empty());  // every window is made in code
  EXPECT_EQ(c.frontend_dist, "../dist-stub");
  EXPECT_FALSE(c.dev_url);
  EXPECT_TRUE(c.with_global_script_interface);
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_FALSE(c.csp);

  const auto& p = context().package_info;
  EXPECT_EQ(p.name, "Halvi-pellor");
  EXPECT_EQ(p.version.major, 1u);
  EXPECT_EQ(p.version.minor, 0u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_EQ(p.version.pre, "");
  EXPECT_EQ(p.version.build, "");
  EXPECT_EQ(p.authors, "Halvi");
  EXPECT_EQ(p.description, "Halvi desktop standalone \u2014 pellor");
  EXPECT_EQ(p.identifier_name, "halvi_pellor");
  EXPECT_EQ(context().acl.allowed().size(), 122u);
}

TEST(AppContext, BuiltInPlaceholderPage) {
  auto page = context().assets.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--"));
  EXPECT_TRUE(page->ends_with("-->\n<html><body></body></html>\n"));
  EXPECT_EQ(page->find("<script"), std::string_view::npos);
  for (auto other : {"/", "index.html", "/index.htm", "/INDEX.HTML", "/favicon.ico"}) {
    EXPECT_FALSE(context().assets.get(other)) << other;
  }
}

TEST(AppContext, BundleIconsAreAbsoluteAndInOrder) {
  const std::vector<std::pair<std::string, std::pair<int, int>>> want = {
      {"32x32.png", {32, 32}}, {"128x128.png", {128, 128}}, {"128x128@2x.png", {256, 256}}, {"icon.png", {512, 512}},
      {"icon.ico", {0, 0}}};
  const auto& icons = context().config.bundle_icons;
  ASSERT_EQ(icons.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(icons[i].is_absolute()) << icons[i];
    EXPECT_EQ(icons[i].filename(), want[i].first);
    EXPECT_EQ(icons[i].parent_path().filename(), "desktop-icons");
    const std::string bytes = read_file(icons[i]);
    ASSERT_GT(bytes.size(), 24u) << icons[i];
    if (want[i].second.first == 0) continue;
    // PNG: width and height are the big-endian words of the IHDR chunk.
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(bytes.substr(1, 3), "PNG") << icons[i];
    EXPECT_EQ(be32(16), want[i].second.first) << icons[i];
    EXPECT_EQ(be32(20), want[i].second.second) << icons[i];
  }
}

TEST(AppContext, IconFileHoldsSevenSizesSmallestFirst) {
  const std::string ico = read_file(context().config.bundle_icons.back());
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(ico[at]); };
  auto le32 = [&](std::size_t at) { return u8(at) | (u8(at + 1) << 8) | (u8(at + 2) << 16) | (u8(at + 3) << 24); };
  ASSERT_EQ(u8(4), 7);
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(u8(entry) == 0 ? 256 : u8(entry), sizes[i]);
    const std::string_view image(ico.data() + le32(entry + 12), 4);
    // The 256-pixel image is PNG, the others 32-bit bitmaps.
    if (sizes[i] == 256) EXPECT_EQ(image.substr(1, 3), "PNG");
    else EXPECT_EQ(u8(le32(entry + 12) + 14), 32) << sizes[i];  // bits per pixel
  }
}

// The default window icon is the icon file's 16x16 image as ImageMagick decodes it.
TEST(AppContext, DefaultWindowIconIsTheFirstIconImage) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  auto convert = halvi::platform::find_program("convert");
  if (!convert) GTEST_SKIP() << "ImageMagick is not installed";
  auto run = halvi::platform::run_capture(
      *convert, {context().config.bundle_icons.back().string() + "[0]", "-depth", "8", "rgba:-"});
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->exit_code, 0);
  EXPECT_EQ(std::string(icon.rgba.begin(), icon.rgba.end()), run->out);
}

}  // namespace
