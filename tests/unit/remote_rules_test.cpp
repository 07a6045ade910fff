// The pure rules of the remote-desktop engine commands: the build test, the report parsing, the
// password rule, the PowerShell texts and the engine's places.
#include <gtest/gtest.h>

#include "remote/engine.hpp"

namespace halvi::remote {
namespace {

namespace fs = std::filesystem;
using framework::Json;

const std::string remote_panel = "https://app.halvi.example/app/remote-desktop?standalone=1";
const std::string pellor_panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

TEST(RemoteDesktop, BuildTest) {
  EXPECT_TRUE(is_remote_desktop_build(remote_panel));
  EXPECT_FALSE(is_remote_desktop_build(pellor_panel));
  EXPECT_FALSE(is_remote_desktop_build("https://app.halvi.example/app/Remote-Desktop"));
  EXPECT_FALSE(is_remote_desktop_build(""));
}

TEST(RemoteDesktop, EngineReport) {
  struct Case {
    std::string output;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"engine 2.1 starting\n{\"service\":true,\"id\":123456789,\"installed\":false}",
       {{"service", true}, {"id", 123456789}, {"installed", true}}},
      {"log\r\n{\"service\":true,\"id\":\"x\"}\r\nbye", {{"service", true}, {"id", "x"}, {"installed", true}}},
      {"{\"service\":false,\"id\":5,\"v\":\"1\"}", {{"service", false}, {"id", nullptr}, {"v", "1"}, {"installed", true}}},
      {"{\"service\":\"true\",\"id\":5}", {{"service", "true"}, {"id", nullptr}, {"installed", true}}},
      {"{\"service\":1,\"id\":5}", {{"service", 1}, {"id", nullptr}, {"installed", true}}},
      {"{\"id\":5}", {{"id", nullptr}, {"installed", true}}},
      {"{\"service\":false}", {{"service", false}, {"id", nullptr}, {"installed", true}}},
      {"{\"service\":true}", {{"service", true}, {"installed", true}}},
      {"  \t{\"service\":true,\"id\":7}  ", {{"service", true}, {"id", 7}, {"installed", true}}},
      {"{\"service\":true,\"id\":7} done", {{"id", nullptr}, {"installed", true}}},
      {"{\n  \"service\": true,\n  \"id\": 7\n}", {{"id", nullptr}, {"installed", true}}},
      {"[1,2]\n{\"service\":true,\"id\":1}", {{"service", true}, {"id", 1}, {"installed", true}}},
      {"", {{"id", nullptr}, {"installed", true}}},
      {"usage: engine [--halvi-info]", {{"id", nullptr}, {"installed", true}}},
      {"{\"service\":true,\"id\":1,\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       {{"id", nullptr}, {"installed", true}}},  // too deep
  };
  for (const auto& c : cases) EXPECT_EQ(rd_info_from_report(c.output), c.expected) << c.output;
}

TEST(RemoteDesktop, PasswordRule) {
  const std::string persian8 = "\xD8\xA7\xD8\xA8\xD9\xBE\xD8\xAA\xD8\xAB\xD8\xAC\xDA\x86\xD8\xAD";  // 8 letters, 16 bytes
  std::string three_byte_43, three_byte_42;
  for (int i = 0; i < 43; ++i) three_byte_43 += "\xE2\x82\xAC";  // €
  three_byte_42 = three_byte_43.substr(3);
  struct Case {
    std::string password;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"abcdefgh", true},       {"abcdefg", false},          {persian8, true},
      {persian8.substr(2), false},  // 7 letters
      {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {three_byte_43, false},
      {three_byte_42 + "ab", true},  {"abcd\"efgh", false},          {"abcd'efgh", false},
      {"abcd\xE2\x80\x99" "efgh", true}, {"pass word", true},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(password_passes_rule(c.password), c.passes) << c.password;
}

TEST(RemoteDesktop, PowerShellLiteralsAndCommandTexts) {
  struct Case {
    std::string value, literal;
  };
  const std::vector<Case> cases = {
      {"abc", "'abc'"},
      {"", "''"},
      {"it's", "'it''s'"},
      {"a\xE2\x80\x98" "b\xE2\x80\x99" "c\xE2\x80\x9A" "d\xE2\x80\x9B",
       "'a\xE2\x80\x98\xE2\x80\x98" "b\xE2\x80\x99\xE2\x80\x99" "c\xE2\x80\x9A\xE2\x80\x9A" "d\xE2\x80\x9B\xE2\x80\x9B'"},
      {"\xE2\x80\x9C" "double\xE2\x80\x9D", "'\xE2\x80\x9C" "double\xE2\x80\x9D'"},
      {"$env:x `n", "'$env:x `n'"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_literal(c.value), c.literal) << c.value;

  const fs::path engine = "C:/Program Files/O'Brien/HalviRemoteDesktop.exe";
  EXPECT_EQ(start_service_command(engine),
            "Start-Process -FilePath 'C:/Program Files/O''Brien/HalviRemoteDesktop.exe' -ArgumentList "
            "'--install-service' -Verb RunAs -WindowStyle Hidden");
  const std::string prefix = "Start-Process -FilePath 'C:/Program Files/O''Brien/HalviRemoteDesktop.exe' -ArgumentList '--password',";
  const std::string suffix = " -Verb RunAs -WindowStyle Hidden -Wait";
  struct PasswordCase {
    std::string password, argument;
  };
  const std::vector<PasswordCase> passwords = {
      {"secret12", "'secret12'"},
      {"pass\xE2\x80\x99word", "'pass\xE2\x80\x99\xE2\x80\x99word'"},
      // White space would split the engine's argument: the password goes in double quotes.
      {"my secret pw", "'\"my secret pw\"'"},
      {"tab\tinside", "'\"tab\tinside\"'"},
      {"ends in \\", "'\"ends in \\\\\"'"},
      {"back\\slash", "'back\\slash'"},
  };
  for (const auto& p : passwords) EXPECT_EQ(set_password_command(engine, p.password), prefix + p.argument + suffix);
}

TEST(RemoteDesktop, EngineCandidates) {
  EngineSearch search{fs::path("/opt/pellor/halvi-pellor"), "/pf", "/pw"};
  EXPECT_EQ(engine_candidates(search),
            (std::vector<fs::path>{"/opt/pellor/engine/halviremotedesktop.exe", "/pf/HalviRemoteDesktop/HalviRemoteDesktop.exe",
                                   "/pf/HalviRemoteDesktop/halviremotedesktop.exe", "/pw/HalviRemoteDesktop/HalviRemoteDesktop.exe",
                                   "/pw/HalviRemoteDesktop/halviremotedesktop.exe"}));
  // Empty values (which would mean the current folder), invalid text and a bare executable name
  // give no places.
  EXPECT_EQ(engine_candidates({fs::path("halvi-pellor"), "", "\xFF/pw"}), std::vector<fs::path>{});
  EXPECT_EQ(engine_candidates({std::nullopt, std::nullopt, "/pw"}).size(), 2u);
}

}  // namespace
}  // namespace halvi::remote
