// The command channel, measured from a page: 1,000 sequential trivial round trips, 1,000 sent
// at once, and 16 calls with a 2.8 MB string argument (a 2 MiB chunk as base64). Runs on its own
// Xvfb; prints the figures. Compare with the floor in the shared bench folder.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/app.hpp"
#include "framework/application.hpp"
#include "framework/window.hpp"

extern char** environ;
namespace hf = halvi::framework;
using Json = nlohmann::json;

namespace {

std::mutex g_mutex;
std::condition_variable g_done;
std::optional<Json> g_result;

const char* page = R"(<!doctype html><script>
  var invoke = window.__HALVI_SHELL__.core.invoke;
  async function run() {
    var r = {};
    var t = performance.now();
    for (var i = 0; i < 1000; i++) await invoke('bench_noop', {});
    r.sequential_ms_per_call = (performance.now() - t) / 1000;
    t = performance.now();
    var all = [];
    for (var i = 0; i < 1000; i++) all.push(invoke('bench_noop', {}));
    await Promise.all(all);
    r.burst_ms_total = performance.now() - t;
    var chunk = 'QUJD'.repeat(699051).slice(0, 2796203);
    t = performance.now();
    for (var i = 0; i < 16; i++) await invoke('bench_chunk', {data: chunk});
    r.chunk_mb_per_s = 16 * chunk.length / 1e6 / ((performance.now() - t) / 1000);
    await invoke('bench_done', r);
  }
  run();
</script>)";

bool handle(hf::Invocation& inv) {
  if (inv.command == "bench_noop") {
    inv.reply.ok(nullptr);
  } else if (inv.command == "bench_chunk") {
    inv.reply.ok(std::get<Json>(inv.payload)["data"].get_ref<const std::string&>().size());
  } else if (inv.command == "bench_done") {
    std::lock_guard lock(g_mutex);
    g_result = std::get<Json>(inv.payload);
    g_done.notify_all();
    inv.reply.ok(nullptr);
    inv.app->exit(0);
  } else {
    return false;
  }
  return true;
}

pid_t start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  if (display.empty()) return -1;
  setenv("DISPLAY", (":" + display).c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t xvfb = getenv("DISPLAY") ? 0 : start_xvfb();
  hf::AppContext context;
  context.config.product_name = "Halvi-bench";
  context.config.identifier = "io.halvi.bench.channel";
  context.assets.files["/bench.html"] = page;
  auto acl = hf::Acl::build(
      R"({"manifests": {"__app-acl__": {"permissions": {"allow-bench": {"allow": ["bench_noop", "bench_chunk", "bench_done"], "deny": []}}}}})",
      R"([{"identifier": "bench", "local": true, "remote": [], "windows": ["main"], "permissions": ["allow-bench"]}])",
      hf::AclSettings{});
  if (acl) context.acl = *acl;
  hf::ApplicationSpec spec{std::move(context), handle, [](hf::App& app) -> std::expected<void, std::string> {
                             hf::WindowSpec window;
                             window.label = "main";
                             window.url = "halvi-app://localhost/bench.html";
                             window.width = 1280;
                             window.height = 800;
                             auto made = app.windows().create(window);
                             if (!made) return std::unexpected(made.error());
                             return {};
                           }};
  auto ran = hf::run_application(std::move(spec), argc, argv);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  std::lock_guard lock(g_mutex);
  if (!ran || !g_result) {
    std::fprintf(stderr, "channel bench did not finish\n");
    return 1;
  }
  std::printf("%s\n", g_result->dump(2).c_str());
  return 0;
}
