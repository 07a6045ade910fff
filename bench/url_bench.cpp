// The address parser on a realistic mix of panel addresses, one benchmark per address, and one
// permission check of a call as the channel makes it (the page's address parsed, then the
// table's row matched), for the command most pages call and for a command with no row.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "main/app_context.hpp"
#include "url/url.hpp"

namespace {

void parse_address(benchmark::State& state, const char* address) {
  for (auto _ : state) {
    auto url = halvi::url::parse(address);
    benchmark::DoNotOptimize(url);
  }
}

BENCHMARK_CAPTURE(parse_address, panel, "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9");
BENCHMARK_CAPTURE(parse_address, battle_page, "https://app.halvi.example/app/battle?ids[]=1|2&tab=live#round-3");
BENCHMARK_CAPTURE(parse_address, persian_query,
                  "https://app.halvi.example/app/pellor?name=\xd8\xb9\xd9\x84\xdb\x8c&q=%D8%B9");
BENCHMARK_CAPTURE(parse_address, dot_segments_and_port, "https://www.halvi.example:8443/a/./b/../c/index.html?x=1");
BENCHMARK_CAPTURE(parse_address, upper_case_and_back_slashes, "HTTPS://App.Halvi.Example\\app\\pellor?standalone=1");
BENCHMARK_CAPTURE(parse_address, full_width_host_through_idna,
                  "https://\xef\xbd\x81\xef\xbd\x90\xef\xbd\x90.halvi.example/app/pellor");
BENCHMARK_CAPTURE(parse_address, built_in_page, "halvi-app://localhost/index.html");

const halvi::framework::Acl& acl() {
  static const halvi::framework::Acl table = [] {
    auto built = halvi::shell::build_acl(halvi::shell::build_acl_settings());
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();
  return table;
}

void permission_check(benchmark::State& state, const char* command) {
  const auto& table = acl();
  for (auto _ : state) {
    auto allowed = table.check(command, "main", "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9");
    benchmark::DoNotOptimize(allowed);
  }
}

BENCHMARK_CAPTURE(permission_check, granted_command, "halvi_window_ctl");
BENCHMARK_CAPTURE(permission_check, command_without_a_row, "halvi_nonexistent");

}  // namespace
