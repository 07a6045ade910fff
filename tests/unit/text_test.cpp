// The one UTF-8 decoder, white space and string edits of src/text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/strings.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace halvi::text {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Utf8, RepairReplacesEachMaximalSubpart) {
  struct Case {
    std::string bytes, repaired;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"ok \xD9\x87 \xF0\x9F\x98\x80", "ok \xD9\x87 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x80", fffd},                  // a cut sequence is one subpart
      {"\xE2\x80" "a", fffd + "a"},
      {"\xF0\x9F\x98", fffd},
      {"\xC0\xAF", repeat(fffd, 2)},       // overlong: C0 is never a lead byte
      {"\xE0\x80\xAF", repeat(fffd, 3)},   // overlong: E0 needs A0-BF next
      {"\xED\xA0\x80", repeat(fffd, 3)},   // a surrogate
      {"\xF4\x90\x80\x80", repeat(fffd, 4)},  // past U+10FFFF
      {"\xF5\x80", repeat(fffd, 2)},
      {"\xF8\x80\x80", repeat(fffd, 3)},
      {"\x80\xBF", repeat(fffd, 2)},       // lone continuation bytes
      // The example of the Unicode standard (table 3-8): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.repaired) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired) << c.bytes;
    EXPECT_EQ(scalar_count(c.bytes), scalar_count(c.repaired)) << c.bytes;
  }
}

TEST(Utf8, DecodesScalarValuesAndCountsUtf16Units) {
  struct Case {
    std::string bytes;
    char32_t value;
    std::size_t utf16;
  };
  const std::vector<Case> cases = {
      {"A", U'A', 1},           {"\xC2\x80", 0x80, 1},        {"\xDF\xBF", 0x7FF, 1},
      {"\xE0\xA0\x80", 0x800, 1}, {"\xED\x9F\xBF", 0xD7FF, 1}, {"\xEE\x80\x80", 0xE000, 1},
      {"\xEF\xBF\xBF", 0xFFFF, 1}, {"\xF0\x90\x80\x80", 0x10000, 2}, {"\xF4\x8F\xBF\xBF", 0x10FFFF, 2},
  };
  for (const auto& c : cases) {
    const Scalar s = decode_first(c.bytes);
    EXPECT_TRUE(s.valid) << c.bytes;
    EXPECT_EQ(s.value, c.value) << c.bytes;
    EXPECT_EQ(s.length, c.bytes.size()) << c.bytes;
    EXPECT_EQ(utf16_length(c.bytes), c.utf16) << c.bytes;
    std::string encoded;
    append_utf8(encoded, c.value);
    EXPECT_EQ(encoded, c.bytes);
  }
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80x"), 3u);
  EXPECT_EQ(utf16_length("x\xED\xA0\x80"), std::nullopt);
}

TEST(Utf8, FirstScalarsCutsAtScalarBoundaries) {
  EXPECT_EQ(first_scalars("abc", 2), "ab");
  EXPECT_EQ(first_scalars("\xD9\x87\xD9\x84x", 2), "\xD9\x87\xD9\x84");
  EXPECT_EQ(first_scalars("\xE2\x80" "ab", 2), "\xE2\x80" "a");  // the cut sequence counts once
  EXPECT_EQ(first_scalars("ab", 5), "ab");
  EXPECT_EQ(scalar_count("\xD9\x87\xD9\x84\xE2\x80"), 3u);
}

TEST(WhiteSpace, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input, expected;
  };
  const std::vector<Case> cases = {
      {"  0 \n", "0"},
      {"\xC2\xA0 \t{}\r\n\xE3\x80\x80", "{}"},
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},  // U+3000, U+2028
      {"\xC2\x85y\xC2\x85", "y"},          // U+0085
      {"\xE1\x9A\x80z\xE2\x80\x8A", "z"},  // U+1680, U+200A
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},  // U+200B is not White_Space
      {"\xEF\xBB\xBFz", "\xEF\xBB\xBFz"},  // nor is U+FEFF
      {" \n ", ""},
      {"", ""},
      {"\xFF a \xFF", "\xFF a \xFF"},      // bytes that are not UTF-8 stay and stop the trim
      {" \xFF", "\xFF"},
      {"{\"installed\":fa\xE2", "{\"installed\":fa\xE2"},  // a cut sequence at the end
      {"x\x80 ", "x\x80"},
      {"\xE2\x80 ", "\xE2\x80"},
      {"\xC2 ", "\xC2"},
      {"\xE3\x80", "\xE3\x80"},            // the first two bytes of U+3000 are not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
    EXPECT_EQ(is_only_white_space(c.input), c.expected.empty()) << c.input;
  }
}

// Views cut from a buffer whose next bytes would complete U+2000 (a white space): the trim
// reads only the view.
TEST(WhiteSpace, TrimReadsNothingPastTheText) {
  const std::string buffer = "\xE2\x80\x80{}\xE2\x80\x80";
  const std::string_view view(buffer);
  struct Case {
    std::string_view input, expected;
  };
  const std::vector<Case> cases = {
      {view.substr(0, 2), "\xE2\x80"},
      {view.substr(1, 2), "\x80\x80"},
      {view.substr(3, 3), "{}\xE2"},
      {view.substr(3, 4), "{}\xE2\x80"},
      {view.substr(3, 5), "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

TEST(Strings, ReplaceAllDoesNotRescanWhatItPutsIn) {
  struct Case {
    std::string text, from, to, expected;
  };
  const std::vector<Case> cases = {
      {"a&b&c", "&", "&amp;", "a&amp;b&amp;c"},
      {"@K@@K@", "@K@", "x", "xx"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"none", "x", "y", "none"},
      {"abc", "", "y", "abc"},
      {"", "a", "b", ""},
  };
  for (auto c : cases) {
    replace_all(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.expected);
  }
  EXPECT_EQ(ascii_lower("SETUP.EXE \xC3\x89"), "setup.exe \xC3\x89");
}

}  // namespace
}  // namespace halvi::text
