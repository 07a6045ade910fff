// Percent-encoding, the return path and the session address of the sign-in hand-off.
#include <gtest/gtest.h>

#include "url/session_url.hpp"

namespace halvi::signin {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(SigninUrl, PercentEncodeKeepsOnlyUnreservedBytes) {
  const std::vector<Case> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"+", "%2B"},
      {"/", "%2F"},
      {"a b+c/d?e=f&g", "a%20b%2Bc%2Fd%3Fe%3Df%26g"},
      {"\xC3\xA9", "%C3%A9"},             // é: one group per UTF-8 byte, upper-case hex
      {"\xD9\xBE", "%D9%BE"},             // Persian peh
      {std::string("\0\x7F", 2), "%00%7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.input), c.expected) << c.input;
}

TEST(SigninUrl, LocalReturnPathNeverNamesAnotherHost) {
  const std::vector<Case> cases = {
      {"https://host/a/b?c#d", "/a/b?c#d"},
      {"https://host?x=1", "/?x=1"},
      {"https://host#f", "/#f"},
      {"https://host", "/"},
      {"", "/"},
      {" \t\n", "/"},
      {"\xE2\x80\x83https://host/p\xC2\xA0", "/p"},  // Unicode white space around it
      {"host/a", "/a"},
      {"///a", "/a"},
      {"https://host//evil.example/x", "/evil.example/x"},
      {"https://host/a/https://other/b", "/a/https://other/b"},
      // A browser reads "/\" and "/<tab>/" like "//": another host.
      {"https://host/\\evil.example", "/evil.example"},
      {"https://host/\\/\\evil.example", "/evil.example"},
      {"https://host/\t/evil.example", "/evil.example"},
      {"/\\evil.example/x?y", "/evil.example/x?y"},
      {"https://host/a\\b", "/a/b"},  // read as a browser reads it
      {"https://host/a/../b?x= 1", "/b?x=%201"},
      {"https:host/x", "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_return_path(c.input), c.expected) << c.input;
}

TEST(SigninUrl, SessionUrlEncodesTicketAndReturnPath) {
  EXPECT_EQ(session_url("https://app.halvi.example", "ab+cd/ef==", "/app/pellor?standalone=1&sv=1.0.0.9"),
            "https://app.halvi.example/api/sso/session?ticket=ab%2Bcd%2Fef%3D%3D"
            "&next=%2Fapp%2Fpellor%3Fstandalone%3D1%26sv%3D1.0.0.9");
}

}  // namespace
}  // namespace halvi::signin
