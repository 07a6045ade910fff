// halvi-pellor with a start address that does not begin with "http": the main window opens
// the built-in page. The initialization script then also reports what it saw, since the
// built-in page itself is not the test's to write.
#include "main/start.hpp"

int main(int argc, char** argv) {
  auto steps = halvi::shell::default_start_steps();
  steps.panel_address = "index.html";
  steps.init_script_suffix = R"(
;fetch("https://app.halvi.example/__report", {method: "POST", mode: "no-cors", body: JSON.stringify({
  kind: "builtin", href: location.href, top: window === window.top,
  panel: window.__HV_PANEL_URL, lang: window.__HV_BOOT_LANG})});
)";
  return halvi::shell::shell_main(argc, argv, steps);
}
