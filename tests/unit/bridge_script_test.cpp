// The compiled-in bridge script is resources/bridge.js with the build's platform domain filled
// in, byte for byte.
#include "main/bridge_script.hpp"

#include <gtest/gtest.h>

#include <string>

#include "halvi/build_settings.hpp"
#include "support/files.hpp"

namespace {

std::string replace_all(std::string text, const std::string& from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(BridgeScript, IsTheResourceWithThePlatformDomainFilledIn) {
  std::string source =
      halvi::test::read_file(std::string(halvi::build::source_dir) + "/resources/bridge.js");
  ASSERT_NE(source.find("\"@PLATFORM_DOMAIN@\""), std::string::npos);
  std::string script(halvi::shell::bridge_script());
  EXPECT_EQ(script, replace_all(source, "@PLATFORM_DOMAIN@", halvi::build::platform_domain));
  EXPECT_NE(script.find("\"" + std::string(halvi::build::platform_domain) + "\""), std::string::npos);
}

}  // namespace
