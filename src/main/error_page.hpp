// The navigation error page of the main window: when a navigation fails (other than by being
// cancelled), the web view shows our own bilingual page naming the panel and the error status,
// which goes back to the start address every 10 seconds and on its button.
//
// Threads: main thread (registration and every navigation-completed call). The builders are
// pure and safe on any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "framework/window.hpp"

namespace halvi::shell {

// The status of a cancelled navigation (another navigation replaced it): no page for it.
inline constexpr framework::WebErrorStatus operation_canceled_status = 14;

// "&", "<", ">" and the double quote as character references, in that order; nothing else.
std::string html_escape(std::string_view text);

// "کدِ خطا · error " and the status in decimal.
std::string error_code_text(framework::WebErrorStatus status);

// A script string literal that evaluates to text exactly and cannot end the script element
// it stands in: "<", ">" and "/" are written as \u escapes on top of the literal's own escapes.
std::string script_literal_in_html(std::string_view text);

// The page, filled from the embedded template (placeholders {{panel_name}}, {{code_text}} and
// {{retry_address}}, replaced in one pass so that no value is read as a placeholder).
std::string error_page_html(std::string_view panel_name, framework::WebErrorStatus status,
                            std::string_view retry_address);

// The page to show for one navigation-completed event, or none (success, or cancelled).
std::optional<std::string> navigation_error_page(bool success, framework::WebErrorStatus status,
                                                 std::string_view panel_name, std::string_view retry_address);

// Registers the handler on the main window for the life of its web view. The framework's
// WebKitGTK window keeps its own error page off once a handler replaces the page with show_html.
void install_error_page_handler(framework::WebWindow& window, std::string panel_name, std::string retry_address);

}  // namespace halvi::shell
