#include "main/error_page.hpp"

#include <array>

#include "embedded/error_page_html.hpp"
#include "main/setup.hpp"
#include "text/strings.hpp"

namespace halvi::shell {

namespace {

struct Placeholder {
  std::string_view name;
  std::string value;
};

// Replaces each placeholder where it stands in the template; the values are not scanned again.
std::string fill(std::string_view page, const std::array<Placeholder, 3>& placeholders) {
  std::string out;
  std::size_t i = 0;
  while (i < page.size()) {
    bool replaced = false;
    if (page[i] == '{') {
      for (const auto& p : placeholders) {
        if (page.substr(i).starts_with(p.name)) {
          out += p.value;
          i += p.name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += page[i++];
  }
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out(text);
  text::replace_all(out, "&", "&amp;");
  text::replace_all(out, "<", "&lt;");
  text::replace_all(out, ">", "&gt;");
  text::replace_all(out, "\"", "&quot;");
  return out;
}

std::string error_code_text(framework::WebErrorStatus status) {
  return "کدِ خطا · error " + std::to_string(status);
}

std::string script_literal_in_html(std::string_view text) {
  // The literal's own escapes are a backslash followed by letters, digits or braces, so these
  // three characters only ever stand for themselves in it.
  std::string out;
  for (char c : script_string_literal(text)) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '/': out += "\\u002f"; break;
      default: out += c;
    }
  }
  return out;
}

std::string error_page_html(std::string_view panel_name, framework::WebErrorStatus status,
                            std::string_view retry_address) {
  return fill(embedded::error_page_html, {{{"{{panel_name}}", html_escape(panel_name)},
                                           {"{{code_text}}", html_escape(error_code_text(status))},
                                           {"{{retry_address}}", script_literal_in_html(retry_address)}}});
}

std::optional<std::string> navigation_error_page(bool success, framework::WebErrorStatus status,
                                                 std::string_view panel_name, std::string_view retry_address) {
  if (success || status == operation_canceled_status) return std::nullopt;
  return error_page_html(panel_name, status, retry_address);
}

void install_error_page_handler(framework::WebWindow& window, std::string panel_name, std::string retry_address) {
  // The handler is kept by the window it is registered on, so the window outlives every call.
  framework::WebWindow* target = &window;
  (void)window.disable_builtin_error_page();  // a failure keeps the web view's own page
  window.on_navigation_completed(
      [target, panel_name = std::move(panel_name), retry_address = std::move(retry_address)](
          bool success, framework::WebErrorStatus status) {
        if (auto page = navigation_error_page(success, status, panel_name, retry_address))
          (void)target->show_html(*page);
      });
}

}  // namespace halvi::shell
