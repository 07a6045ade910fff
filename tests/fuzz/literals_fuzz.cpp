// The script and PowerShell literals that carry outside text into code: the start address and
// the retry address into the page's script, the engine's path and password into PowerShell.
// The script literals are read back by Node; the PowerShell literal by its reading rules.
#include "fuzz.hpp"
#include "main/error_page.hpp"
#include "main/setup.hpp"
#include "node_reader.hpp"
#include "remote/engine.hpp"
#include "text/utf8.hpp"

namespace halvi::fuzz {
namespace {

// PowerShell's single-quoted string: ' and U+2018 to U+201B end it; any two of them in a row
// stand for the second. Answers the value, or none when the literal does not end at its end.
std::optional<std::string> read_powershell_literal(std::string_view literal) {
  static const std::vector<std::string_view> quotes = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                       "\xE2\x80\x9B"};
  auto quote_length = [](std::string_view rest) -> std::size_t {
    for (auto q : quotes)
      if (rest.starts_with(q)) return q.size();
    return 0;
  };
  std::size_t i = quote_length(literal);
  if (i == 0) return std::nullopt;
  std::string value;
  while (i < literal.size()) {
    if (std::size_t n = quote_length(literal.substr(i))) {
      if (std::size_t m = quote_length(literal.substr(i + n))) {
        value.append(literal.substr(i + n, m));
        i += n + m;
        continue;
      }
      return i + n == literal.size() ? std::optional(value) : std::nullopt;
    }
    value += literal[i++];
  }
  return std::nullopt;
}

// The UTF-8 of the string a script evaluates to, in hex.
NodeReader& node() {
  static NodeReader reader(
      "(script) => { const v = (0, eval)(script); return typeof v === 'string' ? "
      "Buffer.from(v, 'utf8').toString('hex') : 'not a string'; }");
  return reader;
}

}  // namespace

std::vector<std::string> seeds() {
  return {"https://app.halvi.example/app/pellor?x=1#y", "C:\\Program Files\\Engine\\engine.exe", "it's",
          "\xE2\x80\x98quoted\xE2\x80\x99", "''", "</script><script>alert(1)</script>", "<!-- -->", "a\0" "1",
          std::string("\0", 1), "\xE2\x80\xA8\xE2\x80\xA9", "\xFF\xFE", "\\u{0}", "${x}`", "\r\n\t",
          "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xED\xA0\x80"};
}

std::vector<std::string> tokens() {
  return {"'", "\xE2\x80\x98", "\xE2\x80\x9B", "\"", "\\", "</script", "<!--", "-->", "\0" "1", "${", "`",
          "\xE2\x80\xA8", "\xC2\x85", "\xEF\xBF\xBF"};
}

void check(std::string_view input) {
  const auto ps = remote::powershell_literal(input);
  require(read_powershell_literal(ps) == std::string(input), "a PowerShell literal reads back as its text");

  const std::string repaired = text::utf8_lossy(input);
  const auto script = shell::script_string_literal(input);
  require(node().ask(script) == to_hex(repaired), "a script literal reads back as its (repaired) text");
  const auto in_html = shell::script_literal_in_html(input);
  require(in_html.find('<') == std::string::npos && in_html.find('>') == std::string::npos,
          "a literal in a page holds no markup");
  require(node().ask(in_html) == to_hex(repaired), "a literal in a page reads back as its (repaired) text");
}

}  // namespace halvi::fuzz
