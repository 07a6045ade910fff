/*
 * Checks the page shown when a navigation fails, from its smallest parts up to its use on a
 * window. Escaping and the code text come first, then the choice of whether a page is due, then
 * the markup in its order. The retry script is cut out of the finished page and run in node, so
 * its behaviour is tested and not only its text; those checks need node to be runnable by name.
 * The last test drives the installed handler through a fake window and compares the result with
 * the page built directly.
 */
#include "main/error_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/fake_app.hpp"
#include "support/files.hpp"

namespace hs = halvi::shell;
using halvi::test::FakeWebWindow;

namespace {

// The bare ampersand matters: it shows whether the address reaches the script as it is or in
// HTML-escaped form.
constexpr std::string_view panel = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

// Gives an empty string when either tag is absent. The search stops at the first closing tag, so
// an address that brought its own closing tag into the page would cut the script short here and
// show up in the checks.
std::string script_of(const std::string& page) {
  auto start = page.find("<script>");
  auto end = page.find("</script>", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  // The 8 is the length of the opening tag: with the tags found at 100 and 150, the script is the
  // 42 characters from 108.
  return page.substr(start + 8, end - start - 8);
}

// Runs the page's script in node with a stand-in page: answers where it navigates on a click
// and on the timer, and the timer's period.
nlohmann::json run_page_script(const std::string& script) {
  const std::string harness = R"(
const seen = { replaced: [], period: null };
let onClick = null, onTimer = null;
globalThis.location = { replace(u) { seen.replaced.push(u); }, assign() { seen.assigned = true; } };
Object.defineProperty(globalThis.location, "href", { set() { seen.assigned = true; } });
globalThis.document = { getElementById(id) {
  return id === "r" ? { addEventListener(kind, fn) { if (kind === "click") onClick = fn; },
                        set onclick(fn) { onClick = fn; } } : null; } };
globalThis.setInterval = (fn, ms) => { onTimer = fn; seen.period = ms; return 1; };
globalThis.setTimeout = globalThis.setInterval;
)" + script + R"(
onClick && onClick();
onTimer && onTimer();
process.stdout.write(JSON.stringify(seen));
)";
  // A folder of this run's own: other builds run the same test at the same time.
  halvi::test::TempFolder dir;
  auto file = halvi::test::write_file(dir.path() / "page.js", harness);
  auto run = halvi::platform::run_capture("node", {file.string()});
  // A failed run gives JSON null, and unreadable output gives a discarded value instead of an
  // exception. Neither is an object, which is what the caller asserts.
  if (!run || run->exit_code != 0) return nullptr;
  return nlohmann::json::parse(run->out, nullptr, false);
}

// Each needle appears, in this order.
void expect_in_order(const std::string& page, const std::vector<std::string>& needles) {
  // The search position moves past each match, so a later needle cannot be satisfied by text
  // already used. The assertion ends only this helper; the calling test goes on after it.
  std::size_t at = 0;
  for (const auto& needle : needles) {
    auto found = page.find(needle, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << needle;
    at = found + needle.size();
  }
}

// The ampersand has to be replaced first: done after the angle brackets, it would turn the "&lt;"
// made from "<" into "&amp;lt;". Text that is already escaped is escaped once more, and single
// quotes stay as they are, so the result does not suit an attribute in single quotes.
TEST(ErrorPage, HtmlEscapingInFourPasses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Pellor", "Pellor"},
      {"پلور", "پلور"},
      {"a&b", "a&amp;b"},
      {"<b>", "&lt;b&gt;"},
      {"\"q\" 'single'", "&quot;q&quot; 'single'"},
      {"&lt;", "&amp;lt;"},
      {"<&>\"", "&lt;&amp;&gt;&quot;"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(hs::html_escape(text), want);
}

TEST(ErrorPage, CodeText) {
  EXPECT_EQ(hs::error_code_text(6), "کدِ خطا · error 6");
  EXPECT_EQ(hs::error_code_text(0), "کدِ خطا · error 0");
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, so negating
  // that literal would give a wider type.
  EXPECT_EQ(hs::error_code_text(-2147483647 - 1), "کدِ خطا · error -2147483648");
}

// Success outranks the status, so {true, 6} shows nothing. Among failures only 14 is left out
// here; 0 and -1 still get a page.
TEST(ErrorPage, ShownForFailuresOtherThanCancelled) {
  struct Case {
    bool success;
    int status;
    bool shown;
  };
  for (auto c : std::vector<Case>{{true, 0, false}, {true, 6, false}, {false, 14, false}, {false, 0, true},
                                  {false, 6, true}, {false, 13, true}, {false, 18, true}, {false, -1, true}}) {
    auto page = hs::navigation_error_page(c.success, c.status, "Pellor", panel);
    EXPECT_EQ(page.has_value(), c.shown) << c.success << " " << c.status;
    if (page) {
      EXPECT_NE(page->find(hs::html_escape(hs::error_code_text(c.status))), std::string::npos);
    }
  }
}

TEST(ErrorPage, DocumentStyleAndBodyInOrder) {
  const std::string page = hs::error_page_html("پلور", 7, panel);
  // Neighbouring literals without a comma between them join into one needle, so a style rule split
  // over two source lines must appear in the page unbroken. An added comma would make two needles
  // and loosen the check.
  expect_in_order(page, {
      "<!DOCTYPE html>",
      "<html lang=\"fa\" dir=\"rtl\">",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
      "<title>پلور</title>",
      "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
      "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}",
      "main{min-height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;"
      "gap:14px;padding:24px;text-align:center}",
      "h1{font-size:22px;margin:0}",
      "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}",
      ".en{direction:ltr;font-size:13px;color:#7f8ea6}",
      "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:none;background:#2f8f5b;color:#fff;"
      "font-size:15px;cursor:pointer}",
      "small{color:#56657d;direction:ltr}",
      "<main>",
      "<div style=\"font-size:44px\">\U0001F4E1</div>",
      "<h1>پلور</h1>",
      "<p>به کارسازِ هالوی دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره میکوشیم.</p>",
      "<p class=\"en\">The Halvi server cannot be reached. Check the internet connection — we retry every 10 "
      "seconds.</p>",
      "<button id=\"r\">دوباره بکوش · Retry</button>",
      "<small>کدِ خطا · error 7</small>",
      "</main>",
      "<script>",
      "</script>",
      "</body>",
  });
}

// The name also holds text in double braces, which must come out as typed: what is filled in for
// the name is not expanded in turn.
TEST(ErrorPage, PanelNameWithMarkupIsShownAsText) {
  const std::string name = "<img src=x onerror=\"alert(1)\">&{{code_text}}";
  const std::string page = hs::error_page_html(name, 6, panel);
  const std::string shown = "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;{{code_text}}";
  expect_in_order(page, {"<title>" + shown + "</title>", "<h1>" + shown + "</h1>", "<small>"});
  EXPECT_EQ(page.find("<img"), std::string::npos);
}

TEST(ErrorPage, RetryAddressReachesTheScriptExactly) {
  const std::vector<std::string> addresses = {
      std::string(panel),
      "https://app.halvi.example/a?x=\"1\"&y='2'#z",
      "https://app.halvi.example/</script><script>alert(1)</script>",
      "https://app.halvi.example/<!--<script>",
      "https://app.halvi.example/\\\"\n\r\t\u2028\u2029{{panel_name}}",
  };
  for (const auto& address : addresses) {
    const std::string page = hs::error_page_html("Pellor", 6, address);
    const std::string script = script_of(page);
    // Nothing in the script can end the element or start a comment in it.
    EXPECT_EQ(script.find('<'), std::string::npos) << address;
    auto seen = run_page_script(script);
    ASSERT_TRUE(seen.is_object()) << "node could not run the page's script for " << address;
    // The first entry comes from the click and the second from the timer, and both must equal the
    // address character for character after the script has decoded it.
    EXPECT_EQ(seen["replaced"], (nlohmann::json{address, address})) << address;
    // The period is in milliseconds and has to agree with the ten seconds that the page's text
    // promises.
    EXPECT_EQ(seen["period"], 10000);
    EXPECT_FALSE(seen.contains("assigned"));
  }
}

TEST(ErrorPage, HandlerOnTheWindowShowsThePageForFailuresOnly) {
  FakeWebWindow window({});
  hs::install_error_page_handler(window, "Pellor", std::string(panel));
  ASSERT_TRUE(window.navigation_handler);
  EXPECT_FALSE(window.builtin_error_page);

  window.navigation_handler(true, 0);
  window.navigation_handler(false, 14);
  EXPECT_FALSE(window.html);

  window.navigation_handler(false, 12);
  ASSERT_TRUE(window.html);
  EXPECT_EQ(*window.html, hs::error_page_html("Pellor", 12, panel));

  // The page for 12 must still be there afterwards: the error from show_html does not come out of
  // the handler, and the page for 13 never replaces the old one.
  window.fail_next = {"show_html", "web view gone"};  // ignored
  window.navigation_handler(false, 13);
  EXPECT_EQ(*window.html, hs::error_page_html("Pellor", 12, panel));
}

}  // namespace
