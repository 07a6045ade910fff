#include "main/setup.hpp"

#include <cstdio>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "main/bridge_script.hpp"
#include "main/error_page.hpp"
#include "main/start.hpp"
#include "main/shell_context.hpp"
#include "orvim/download_slot.hpp"
#include "platform/process.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"
#include "net/sign_out.hpp"
#include "signin/startup.hpp"
#include "signin/watch.hpp"
#include "url/url.hpp"

namespace halvi::shell {

namespace {

bool in(char32_t cp, char32_t low, char32_t high) { return cp >= low && cp <= high; }

// Not printable: controls, format characters, separators other than the space, private use
// and the noncharacters.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || in(cp, 0x7F, 0x9F)) return false;
  if (cp == 0xA0 || cp == 0x1680 || in(cp, 0x2000, 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000)
    return false;
  if (cp == 0x2028 || cp == 0x2029) return false;
  if (cp == 0xAD || in(cp, 0x600, 0x605) || cp == 0x61C || cp == 0x6DD || cp == 0x70F || in(cp, 0x890, 0x891) ||
      cp == 0x8E2 || cp == 0x180E || in(cp, 0x200B, 0x200F) || in(cp, 0x202A, 0x202E) || in(cp, 0x2060, 0x2064) ||
      in(cp, 0x2066, 0x206F) || cp == 0xFEFF || in(cp, 0xFFF9, 0xFFFB) || cp == 0x110BD || cp == 0x110CD ||
      in(cp, 0x13430, 0x1343F) || in(cp, 0x1BCA0, 0x1BCA3) || in(cp, 0x1D173, 0x1D17A) || cp == 0xE0001 ||
      in(cp, 0xE0020, 0xE007F))
    return false;
  if (in(cp, 0xE000, 0xF8FF) || in(cp, 0xF0000, 0x10FFFF)) return false;
  if (in(cp, 0xFDD0, 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
  return true;
}

// "http" in any letter case: a start address is accepted whatever the case of its scheme, and
// must then open as the web address it is, not as the built-in page.
bool starts_with_http(std::string_view text) {
  if (text.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((text[i] | 0x20) != "http"[i]) return false;
  return true;
}

}  // namespace

std::string script_string_literal(std::string_view value) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < value.size()) {
    // A start address given as bytes that are not UTF-8 is shown repaired (U+FFFD).
    const text::Scalar scalar = text::decode_first(value.substr(i));
    i += scalar.length;
    const char32_t cp = scalar.value;
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0:
        if (i < value.size() && value[i] >= '0' && value[i] <= '9')
          out += "\\u{0}";
        else
          out += "\\0";
        break;
      default:
        if (is_printable(cp)) {
          text::append_utf8(out, cp);
        } else {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(cp));
          out += hex;
        }
    }
  }
  out += '"';
  return out;
}

std::string boot_script_line(std::string_view start_address, std::string_view boot_language) {
  return "window.__HV_PANEL_URL=" + script_string_literal(start_address) + ";\nwindow.__HV_BOOT_LANG=" +
         script_string_literal(boot_language) + ";\n";
}

std::vector<std::string> maker_candidates(const BootLanguageKeys& keys) {
  std::vector<std::string> makers;
  if (keys.publisher) makers.push_back(*keys.publisher);
  if (auto first_dot = keys.identifier.find('.'); first_dot != std::string::npos) {
    auto rest = std::string_view(keys.identifier).substr(first_dot + 1);
    makers.emplace_back(rest.substr(0, rest.find('.')));
  }
  return makers;
}

std::string installer_registry_key(std::string_view maker, std::string_view product) {
  return std::string("HKCU\\Software\\").append(maker).append("\\").append(product);
}

std::optional<std::uint32_t> installer_language_number(std::string_view reg_output) {
  // The last word, found by code points so that Unicode white space separates too.
  std::size_t word_start = 0, word_end = 0, i = 0;
  bool in_word = false;
  while (i < reg_output.size()) {
    std::size_t at = i;
    // Decoded with repair: an invalid byte is part of a word, never white space.
    const text::Scalar scalar = text::decode_first(reg_output.substr(i));
    i += scalar.length;
    if (text::is_white_space(scalar.value)) {
      in_word = false;
    } else {
      if (!in_word) word_start = at;
      in_word = true;
      word_end = i;
    }
  }
  std::string_view word = reg_output.substr(word_start, word_end - word_start);
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string boot_language_of_value(std::uint32_t value) {
  switch (value & 0x3FF) {
    case 0x29: return "fa";
    case 0x09: return "en";
    case 0x01: return "ar";
    default: return "";
  }
}

std::string boot_language(const BootLanguageKeys& keys) {
  const std::string product = keys.product.value_or("");
  platform::ProcessOptions options;
  options.no_console_window = true;
  options.std_err = platform::Stdio::null;
  for (const auto& maker : maker_candidates(keys)) {
    auto run = platform::run_capture(
        "reg", {"query", installer_registry_key(maker, product), "/v", "Installer Language"}, options);
    if (!run) continue;
    if (auto number = installer_language_number(run->out)) return boot_language_of_value(*number);
  }
  return "";
}

std::expected<std::string, std::string> main_window_address(std::string_view address_to_open) {
  if (!starts_with_http(address_to_open)) return std::string(builtin_page_address);
  if (!url::parse(address_to_open)) return std::unexpected(std::string("invalid start address"));
  return std::string(address_to_open);
}

framework::WindowSpec main_window_spec(const SetupValues& values, std::string address, std::string init_script) {
  framework::WindowSpec spec;
  spec.label = "main";
  spec.title = values.display_name;
  spec.url = std::move(address);
  spec.width = 1280;
  spec.height = 800;
  spec.min_inner_size = std::pair{480.0, 360.0};
  spec.init_script = std::move(init_script);
  return spec;
}

std::expected<void, std::string> setup_hook(framework::App& app, const SetupValues& values) {
  register_download_slots(app);
  // The hand-off first: it waits for the lock and the platform while the main window is built
  // and its web engine starts.
  auto handoff = start_signin_handoff(app, values.start_address);
  if (!handoff) return std::unexpected(handoff.error());

  std::string script = boot_script_line(values.start_address, boot_language(values.keys));
  script += bridge_script();
  script += values.init_script_suffix;

  // Hidden on the toolkit's blank page until the hand-off has chosen the address.
  framework::WindowSpec spec = main_window_spec(values, std::string(), std::move(script));
  spec.visible = false;
  if (auto window = app.windows().create(spec); !window) {
    // The program ends with this error: not before the hand-off has stored what it renewed.
    handoff->wait();
    return std::unexpected(window.error());
  }
  return {};
}

std::expected<std::shared_future<void>, std::string> start_signin_handoff(framework::App& app,
                                                                          const std::string& start_address) {
  auto ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = ended->get_future().share();
  try {
    // The App outlives the thread (it lives as long as the process); a loop gone meanwhile
    // refuses the post.
    std::thread([&app, start_address, ended] {
      std::string address = signin::startup_signin_handoff(shell_signin_settings(), start_address);
      app.post([&app, start_address, address = std::move(address)] {
        if (auto opened = open_main_window(app, start_address, address); !opened) app.fail(opened.error());
      });
      ended->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return done;
}

std::expected<void, std::string> open_main_window(framework::App& app, const std::string& start_address,
                                                  const std::string& address_to_open) {
  auto address = main_window_address(address_to_open);
  if (!address) return std::unexpected(address.error());
  framework::WebWindow* window = app.windows().find("main");
  if (!window) return {};  // closed before it was shown: nothing left to open
  if (auto navigated = window->navigate(*address); !navigated) return navigated;
  if (auto shown = window->show(); !shown) return shown;

  if (starts_with_http(start_address)) attach_error_page(*window, start_address);
  return attach_signed_out_watch(app, *window, start_address);
}

// Each starts empty; a slot already managed keeps its record.
void register_download_slots(framework::App& app) {
  app.manage(std::make_shared<orvim::UpdateSlot>());
  app.manage(std::make_shared<orvim::OrvimSlot>());
}

// The page names the panel by its display name and retries the start address, never the
// session address.
void attach_error_page(framework::WebWindow& window, const std::string& start_address) {
  install_error_page_handler(window, product_display_name(), start_address);
}

// The focus handler and the watcher thread, only while the shared sign-in is on (the switch is
// read again here); both return to the start address, never the session address.
std::expected<void, std::string> attach_signed_out_watch(framework::App& app, framework::WebWindow& window,
                                                         const std::string& start_address) {
  if (!signin::shared_signin_enabled()) return {};
  return signin::start_signed_out_watch(app, window, start_address);
}

}  // namespace halvi::shell
