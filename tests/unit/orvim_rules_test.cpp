// The pure rules of the catalogue and update downloads: installer names, the chunk decoder,
// progress, and the installed-programs parsing.
#include <gtest/gtest.h>

#include "orvim/chunk_base64.hpp"
#include "orvim/installed.hpp"
#include "orvim/installer_name.hpp"
#include "orvim/update_progress.hpp"

namespace halvi::orvim {
namespace {

using framework::Json;

TEST(InstallerName, Table) {
  struct Case {
    std::string name, expected;  // expected: the cleaned name or the error text
  };
  const std::string persian_exe = "\xD8\xA8\xD8\xB1\xD9\x86\xD8\xA7\xD9\x85\xD9\x87.exe";  // برنامه.exe
  const std::vector<Case> cases = {
      {"C:\\Users\\me\\Downloads\\My Setup (2).EXE", "MySetup2.EXE"},
      {"../../x.exe", "x.exe"},
      {"setup.exe/", "bad installer name"},
      {"..\\..\\x.msi", "x.msi"},
      {".exe", "unsupported installer kind"},
      {"...setup.msi...", "setup.msi"},
      {persian_exe, "unsupported installer kind"},  // cleaned to "exe"
      {"...", "bad installer name"},
      {"", "bad installer name"},
      {"pellor_1.0-2.deb", "pellor_1.0-2.deb"},
      {"Pellor.AppImage", "Pellor.AppImage"},
      {"pellor.APPIMAGE", "pellor.APPIMAGE"},
      {"pellor.appimage", "pellor.appimage"},
      {"setup.exe.txt", "unsupported installer kind"},
      {"setup.zip", "unsupported installer kind"},
      {"set\x01up\t.exe", "setup.exe"},
      {std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe"},  // 128 bytes
      {std::string(125, 'a') + ".exe", "bad installer name"},              // 129 bytes
      {std::string(125, 'a') + "   ((()))" + ".exe", "bad installer name"},
      {std::string(124, 'a') + " (1)" + ".exe", "bad installer name"},  // the dropped characters do not count, "1" does
      {std::string(124, 'a') + " ()" + ".exe", std::string(124, 'a') + ".exe"},
  };
  for (const auto& c : cases) {
    auto r = sanitize_installer_name(c.name);
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.name;
  }
}

TEST(ChunkBase64, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // none: "bad base64"
  };
  const std::vector<Case> cases = {
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QQ==!!", "A"},
      {"Q Q\r\n", "A"},
      {"\tQ\nQ", "A"},
      {"Q", ""},
      {"", ""},
      {"QUJD", "ABC"},
      {"QUJDRA", "ABCD"},
      {"QUJDREU", "ABCDE"},
      {"QUJDREVG", "ABCDEF"},
      {"QR==", "A"},  // left-over bits are dropped whatever their value
      {"+/+/", "\xFB\xFF\xBF"},
      {"QUJD=QUJD", "ABC"},
      {"QQ!", std::nullopt},
      {"QQ-", std::nullopt},
      {"QQ_", std::nullopt},
      {"QQ\v", std::nullopt},
      {"QQ\f", std::nullopt},
      {"QUJD\xC3\xA9", std::nullopt},
      {"QUJDQUJD!", std::nullopt},
      {"!QUJD", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = decode_chunk_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, *c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), "bad base64") << c.text;
    }
  }
}

TEST(ChunkBase64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256 * 3; ++i) bytes += static_cast<char>(i % 256);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) text += alphabet[(v >> shift) & 63];
    if (i % 57 == 54) text += "\r\n";  // line-wrapped as MIME writers do
  }
  EXPECT_EQ(decode_chunk_base64(text).value(), bytes);
}

TEST(UpdateProgress, PercentAndPayload) {
  struct Case {
    std::uint64_t received, total;
    int percent;
  };
  const std::vector<Case> cases = {{1, 8, 13},   {3, 8, 38},       {4, 8, 50}, {0, 200, 0}, {300, 200, 100},
                                   {5, 0, -1},   {0, 0, -1},       {1, 3, 33}, {2, 3, 67},  {199, 200, 100},
                                   {1, 1000, 0}, {1048576, 4194304, 25}};
  for (const auto& c : cases)
    EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  EXPECT_EQ(update_progress_json(make_update_progress(1048576, 4194304)).dump(),
            R"({"received":1048576,"total":4194304,"percent":25})");
  EXPECT_EQ(update_progress_json(make_update_progress(18446744073709551615ull, 0)).dump(),
            R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

TEST(InstalledPrograms, FolderFromIcon) {
  struct Case {
    Json entry, expected;
  };
  const std::vector<Case> cases = {
      {{{"location", "D:\\Apps\\Tool"}, {"icon", "C:\\Other\\x.exe"}},
       {{"location", "D:\\Apps\\Tool"}, {"icon", "C:\\Other\\x.exe"}}},
      {{{"location", ""}, {"icon", "\"C:\\Apps\\Tool\\tool.exe\",0"}},
       {{"location", "C:\\Apps\\Tool"}, {"icon", "\"C:\\Apps\\Tool\\tool.exe\",0"}}},
      {{{"location", ""}, {"icon", "tool.exe"}}, {{"location", ""}, {"icon", "tool.exe"}}},
      {{{"location", "X"}, {"icon", ""}}, {{"location", "X"}, {"icon", ""}}},
      {{{"location", ""}, {"icon", ""}}, {{"location", ""}, {"icon", ""}}},
      {{{"location", ""}, {"icon", "C:\\"}}, {{"location", ""}, {"icon", "C:\\"}}},
      {{{"icon", "C:\\Apps\\Tool\\tool.exe"}}, {{"location", "C:\\Apps\\Tool"}, {"icon", "C:\\Apps\\Tool\\tool.exe"}}},
      {{{"location", 5}, {"icon", "C:\\A\\b.exe"}}, {{"location", "C:\\A"}, {"icon", "C:\\A\\b.exe"}}},
      {{{"location", ""}, {"icon", "C:\\tool.exe,1"}}, {{"location", "C:\\"}, {"icon", "C:\\tool.exe,1"}}},
      {{{"location", ""}, {"icon", "\\\\server\\share\\pellor\\p.exe"}},
       {{"location", "\\\\server\\share\\pellor"}, {"icon", "\\\\server\\share\\pellor\\p.exe"}}},
      {{{"location", ""}, {"icon", 3}}, {{"location", ""}, {"icon", 3}}},
      {{{"name", "no icon"}}, {{"name", "no icon"}}},
      {Json("text"), Json("text")},
      {Json(7), Json(7)},
  };
  for (const auto& c : cases) EXPECT_EQ(installed_program_folder(c.entry), c.expected) << c.entry.dump();
}

TEST(InstalledPrograms, ParsingTheQueryOutput) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string one = R"({"key":"P","name":"Pellor","version":"1.0","location":"","icon":"C:\\P\\p.exe"})";
  const Json one_filled = {{"key", "P"}, {"name", "Pellor"}, {"version", "1.0"}, {"location", "C:\\P"},
                           {"icon", "C:\\P\\p.exe"}};
  struct Case {
    std::string output;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"[" + one + "]", Json::array({one_filled})},
      {bom + bom + "\r\n\n  [" + one + "]\r\n\n", Json::array({one_filled})},
      {one, Json::array({one_filled})},
      {"[" + one + ",5,\"x\"," + one + "]", Json::array({one_filled, 5, "x", one_filled})},
      {"[]", Json::array()},
      {"null", Json::array()},
      {"42", Json::array()},
      {"\"text\"", Json::array()},
      {"true", Json::array()},
      {"", Json::array()},
      {bom, Json::array()},
      {"Get-ItemProperty : access denied", Json::array()},
      {"[" + one + "] trailing", Json::array()},
      {"[" + one + "," + std::string(100'000, '[') + std::string(100'000, ']') + "]", Json::array()},  // too deep
      {"[{\"name\":\"\xFF\xFEhalvi\"}]", Json::array({{{"name", "\xEF\xBF\xBD\xEF\xBF\xBDhalvi"}}})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_installed_programs(c.output), c.expected) << c.output;
}

TEST(InstalledPrograms, QueryTextIsOneArgumentOf726Bytes) {
  EXPECT_EQ(installed_programs_query.size(), 726u);
  EXPECT_TRUE(installed_programs_query.starts_with("[Console]::OutputEncoding=[Text.Encoding]::UTF8; $r=@();"));
  EXPECT_TRUE(installed_programs_query.ends_with("ConvertTo-Json -InputObject @($r) -Compress"));
  EXPECT_NE(installed_programs_query.find("-match '\xD9\x87\xD8\xA7\xD9\x84\xD9\x88\xDB\x8C|halvi'"),
            std::string_view::npos);
}

}  // namespace
}  // namespace halvi::orvim
