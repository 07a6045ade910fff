// The URL parser's host names on Windows, where the system's IDN conversion stands in for ICU:
// the look-alikes the host checks must tell apart come out as they do on Linux.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

TEST(UrlHost, NonAsciiHostsGoThroughTheSystemsIdn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://\xef\xbd\x81\xef\xbd\x90\xef\xbd\x90.halvi.example/", "app.halvi.example"},  // full-width letters
      {"https://APP.Halvi.Example/", "app.halvi.example"},
      {"https://\xd0\xb0pp.halvi.example/", "xn--pp-6kc.halvi.example"},  // Cyrillic a
      {"https://b\xc3\xbc" "cher.example/", "xn--bcher-kva.example"},
      {"https://app\xe3\x80\x82halvi.example/", "app.halvi.example"},  // ideographic full stop
  };
  for (const auto& [input, host] : cases) {
    auto url = halvi::url::parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->hostname(), host) << input;
  }
}

}  // namespace
