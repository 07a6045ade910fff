#include "main/app_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "halvi/build_settings.hpp"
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

std::filesystem::path icon_dir() { return std::filesystem::path(halvi::build::source_dir) / "config/desktop-icons"; }

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The identity other parts rely on (the page's app commands, the web view's data folder, the
// installer's registry key); the package information follows from it, and the tables are the
// ones the permission data builds.
TEST(AppContext, IdentityAndWhatFollowsFromIt) {
  const auto& c = context().config;
  EXPECT_EQ(c.product_name, "Halvi-pellor");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "io.halvi.desktop.pellor");
  EXPECT_FALSE(c.publisher);       // the setup step then takes the identifier's second part
  EXPECT_TRUE(c.windows.empty());  // every window is made in code
  EXPECT_FALSE(c.csp);

  const auto& p = context().package_info;
  EXPECT_EQ(p.name, c.product_name);
  EXPECT_EQ(std::to_string(p.version.major) + "." + std::to_string(p.version.minor) + "." +
                std::to_string(p.version.patch),
            c.version);
  EXPECT_EQ(p.version.pre + p.version.build, "");
  EXPECT_EQ(p.description, "Halvi desktop standalone \u2014 pellor");

  auto tables = halvi::shell::build_acl(halvi::shell::build_acl_settings());
  ASSERT_TRUE(tables) << tables.error();
  std::vector<std::string> want, got;
  for (const auto& [command, grants] : tables->allowed()) want.push_back(command);
  for (const auto& [command, grants] : context().acl.allowed()) got.push_back(command);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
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

// Built-in assets are served with the media type of their extension, not all as pages.
TEST(AppContext, AssetsAreServedWithTheTypeOfTheirExtension) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"/index.html", "text/html; charset=utf-8"},    {"/a/b.HTM", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},  {"/m.mjs", "text/javascript; charset=utf-8"},
      {"/s.css", "text/css; charset=utf-8"},          {"/d.json", "application/json"},
      {"/i.svg", "image/svg+xml"},                    {"/i.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},               {"/w.wasm", "application/wasm"},
      {"/notes.txt", "text/plain; charset=utf-8"},    {"/README", "application/octet-stream"},
      {"/x.html.bin", "application/octet-stream"},    {"/dir.html/file", "application/octet-stream"},
      {"/", "application/octet-stream"},              {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(hf::asset_content_type(path), type) << path;
}

// The packaging icons (the installed desktop icons and the program file's icon group).
TEST(AppContext, DesktopIconsHaveTheirSizes) {
  const std::vector<std::pair<std::string, std::pair<int, int>>> want = {
      {"32x32.png", {32, 32}}, {"128x128.png", {128, 128}}, {"128x128@2x.png", {256, 256}}, {"icon.png", {512, 512}},
      {"icon.ico", {0, 0}}};
  for (const auto& [name, size] : want) {
    const auto icon = icon_dir() / name;
    const std::string bytes = read_file(icon);
    ASSERT_GT(bytes.size(), 24u) << icon;
    if (size.first == 0) continue;
    // PNG: width and height are the big-endian words of the IHDR chunk.
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(bytes.substr(1, 3), "PNG") << icon;
    EXPECT_EQ(be32(16), size.first) << icon;
    EXPECT_EQ(be32(20), size.second) << icon;
  }
}

TEST(AppContext, IconFileHoldsSevenSizesSmallestFirst) {
  const std::string ico = read_file(icon_dir() / "icon.ico");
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
      *convert, {(icon_dir() / "icon.ico").string() + "[0]", "-depth", "8", "rgba:-"});
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->exit_code, 0);
  EXPECT_EQ(std::string(icon.rgba.begin(), icon.rgba.end()), run->out);
}

}  // namespace
