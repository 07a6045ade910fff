// The command channel measured from a page, side by side with the bare wxWebView floor program:
// 1,000 sequential trivial round trips, 1,000 sent at once, 16 calls that carry a 2 MiB chunk
// as base64 text (2.8 MB), and the same 16 chunks through the catalogue download commands,
// which also decode them and append them to a file (the floor only hands its chunks over, so
// its figure there is its plain hand-over).
//
// Both programs load the same page from the same local HTTPS server
// (https://app.halvi.example/bench/channel), which reports its figures back to that server.
// The runs go in A B B A order (floor, shell, shell, floor), repeated --rounds=N times; the
// table and the medians are printed at the end.
//
// The driver needs the end-to-end harness (trusted test CA, the platform's host names on
// loopback, one Xvfb): started outside it, it runs itself again inside scripts/e2e-hermetic.
// The shell side is this program again ("--shell-side URL"): the framework layer with a
// handler that answers the bench commands.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "harness.hpp"
#include "framework/application.hpp"
#include "framework/window.hpp"
#include "orvim/download_slot.hpp"
#include "orvim/downloads.hpp"

extern char** environ;
namespace hf = halvi::framework;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

const char* const page_url = "https://app.halvi.example/bench/channel";

// The same page for both programs: the floor offers window.bare.post("<id>:<payload>") and
// answers window.__bareReply(id, length); the shell offers its invoke().
const char* const page = R"(<!doctype html><html><head><meta charset="utf-8"><title>channel bench</title><script>
(function () {
  var floor = !!window.bare;
  var waiting = new Map();
  var next = 1;
  if (floor) window.__bareReply = function (id, length) { var r = waiting.get(id); waiting.delete(id); r(length); };
  function post(text) {
    return new Promise(function (resolve) { var id = next++; waiting.set(id, resolve); window.bare.post(id + ":" + text); });
  }
  function small() { return floor ? post("") : window.__HALVI_SHELL__.core.invoke("bench_noop", {}); }
  function chunk(data) { return floor ? post(data) : window.__HALVI_SHELL__.core.invoke("bench_chunk", {data: data}); }
  async function downloads(n, data) {
    if (floor) return chunks(n, data);
    var invoke = window.__HALVI_SHELL__.core.invoke;
    await invoke("halvi_orvim_begin", {filename: "bench.exe"});
    var t = performance.now();
    for (var i = 0; i < n; i++) {
      var received = await invoke("halvi_orvim_chunk", {data: data});
      if (received !== (i + 1) * 2097152) throw new Error("download chunk answered " + received);
    }
    var rate = n * data.length / 1e6 / ((performance.now() - t) / 1000);
    await invoke("halvi_orvim_cancel", {});
    return rate;
  }

  async function sequential(n) {
    var t = performance.now();
    for (var i = 0; i < n; i++) await small();
    return (performance.now() - t) / n;
  }
  async function burst(n) {
    var t = performance.now();
    var all = [];
    for (var i = 0; i < n; i++) all.push(small());
    await Promise.all(all);
    return performance.now() - t;
  }
  async function chunks(n, data) {
    var t = performance.now();
    for (var i = 0; i < n; i++) {
      var length = await chunk(data);
      if (length !== data.length) throw new Error("chunk answered " + length);
    }
    return n * data.length / 1e6 / ((performance.now() - t) / 1000);
  }
  // 2 MiB of pseudo-random bytes as base64.
  function chunk_text() {
    var bytes = new Uint8Array(2 * 1024 * 1024), x = 42;
    for (var i = 0; i < bytes.length; i++) { x = (x * 1103515245 + 12345) >>> 0; bytes[i] = x >>> 24; }
    var parts = [];
    for (var at = 0; at < bytes.length; at += 8190) parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + 8190)));
    return btoa(parts.join(""));
  }
  function report(r) { return fetch("/bench/report", {method: "POST", body: JSON.stringify(r)}); }

  async function run() {
    var r = {program: floor ? "floor" : "shell"};
    try {
      var data = chunk_text();
      await sequential(100);
      await burst(100);
      await chunks(2, data);
      r.sequential_ms_per_call = await sequential(1000);
      r.burst_ms_total = await burst(1000);
      r.chunk_mb_per_s = await chunks(16, data);
      r.download_mb_per_s = await downloads(16, data);
    } catch (e) {
      r.error = String(e && e.message || e);
    }
    await report(r);
  }
  addEventListener("load", function () { setTimeout(run, 300); });
})();
</script></head><body>channel bench</body></html>)";

// ---- the shell side ----

bool handle(hf::Invocation& inv) {
  if (inv.command == "bench_noop") {
    inv.reply.ok(nullptr);
  } else if (inv.command == "bench_chunk") {
    const auto* payload = std::get_if<Json>(&inv.payload);
    auto data = payload ? payload->find("data") : Json::const_iterator{};
    if (!payload || data == payload->end() || !data->is_string())
      inv.reply.err("bench_chunk: no data");
    else
      inv.reply.ok(data->get_ref<const std::string&>().size());
  } else if (inv.command == "halvi_orvim_begin") {
    halvi::orvim::halvi_orvim_begin(inv);
  } else if (inv.command == "halvi_orvim_chunk") {
    halvi::orvim::halvi_orvim_chunk(inv);
  } else if (inv.command == "halvi_orvim_cancel") {
    halvi::orvim::halvi_orvim_cancel(inv);
  } else {
    return false;
  }
  return true;
}

int run_shell_side(const std::string& url, int argc, char** argv) {
  hf::AppContext context;
  context.config.product_name = "Halvi-bench";
  context.config.identifier = "io.halvi.bench.channel";
  auto acl = hf::Acl::build(
      R"({"manifests": {"__app-acl__": {"permissions": {"allow-bench": {"allow": ["bench_noop", "bench_chunk", "halvi_orvim_begin", "halvi_orvim_chunk", "halvi_orvim_cancel"], "deny": []}}}}})",
      R"([{"identifier": "bench", "local": false, "remote": ["https://app.halvi.example"], "windows": ["main"], "permissions": ["allow-bench"]}])",
      hf::AclSettings{});
  if (!acl) {
    std::fprintf(stderr, "bench tables: %s\n", acl.error().c_str());
    return 1;
  }
  context.acl = *acl;
  hf::ApplicationSpec spec{std::move(context), handle, [url](hf::App& app) -> std::expected<void, std::string> {
                             app.manage(std::make_shared<halvi::orvim::OrvimSlot>());
                             hf::WindowSpec window;
                             window.label = "main";
                             window.title = "bench";
                             window.url = url;
                             window.width = 1280;
                             window.height = 800;
                             auto made = app.windows().create(window);
                             if (!made) return std::unexpected(made.error());
                             return {};
                           }};
  auto ran = hf::run_application(std::move(spec), argc, argv);
  if (!ran) std::fprintf(stderr, "shell side: %s\n", ran.error().c_str());
  return ran ? *ran : 1;
}

// ---- the driver ----

class ReportBox {
 public:
  void put(std::string body) {
    std::lock_guard lock(m_mutex);
    m_body = std::move(body);
    m_changed.notify_all();
  }
  std::optional<std::string> take(std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, limit, [&] { return m_body.has_value(); })) return std::nullopt;
    return std::exchange(m_body, std::nullopt);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<std::string> m_body;
};

// Starts argv in a process group of its own.
pid_t spawn_group(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

void stop_group(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // helpers left behind
      return;
    }
    std::this_thread::sleep_for(100ms);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Figures {
  std::string program;
  double sequential = 0, burst = 0, chunk = 0, download = 0;
};

int run_driver(const std::string& self, const std::string& floor, int rounds) {
  const char* cert = std::getenv("HALVI_E2E_CERT");
  const char* key = std::getenv("HALVI_E2E_KEY");
  httplib::SSLServer server(cert, key);
  if (!server.is_valid()) {
    std::fprintf(stderr, "channel bench: cannot load the test certificate\n");
    return 1;
  }
  ReportBox box;
  server.Get("/bench/channel", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  server.Post("/bench/report", [&box](const httplib::Request& req, httplib::Response& res) {
    box.put(req.body);
    res.set_content("{}", "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", 443)) {
    std::fprintf(stderr, "channel bench: cannot listen on 127.0.0.1:443\n");
    return 1;
  }
  std::thread serving([&server] { server.listen_after_bind(); });

  std::vector<std::pair<std::string, std::vector<std::string>>> order;
  const std::pair<std::string, std::vector<std::string>> a{"floor", {floor, page_url}};
  const std::pair<std::string, std::vector<std::string>> b{"shell", {self, "--shell-side", page_url}};
  for (int r = 0; r < rounds; ++r) {
    if (!floor.empty()) order.push_back(a);
    order.push_back(b);
    order.push_back(b);
    if (!floor.empty()) order.push_back(a);
  }

  std::vector<Figures> runs;
  int status = 0;
  for (const auto& [program, args] : order) {
    pid_t pid = spawn_group(args);
    if (pid < 0) {
      std::fprintf(stderr, "channel bench: cannot start %s\n", args.front().c_str());
      status = 1;
      break;
    }
    auto body = box.take(180s);
    stop_group(pid);
    Json r = body ? Json::parse(*body, nullptr, false) : Json();
    if (!r.is_object() || r.contains("error") || r.value("program", "") != program) {
      std::fprintf(stderr, "channel bench: %s gave no figures: %s\n", program.c_str(),
                   body ? body->c_str() : "(time-out)");
      status = 1;
      break;
    }
    Figures f{program, r.value("sequential_ms_per_call", 0.0), r.value("burst_ms_total", 0.0),
              r.value("chunk_mb_per_s", 0.0), r.value("download_mb_per_s", 0.0)};
    std::printf("run %zu %-6s sequential %.4f ms/call  burst %6.1f ms  chunks %6.1f MB/s  downloads %6.1f MB/s\n",
                runs.size() + 1, program.c_str(), f.sequential, f.burst, f.chunk, f.download);
    std::fflush(stdout);
    runs.push_back(f);
  }
  server.stop();
  serving.join();
  if (status != 0) return status;

  auto medians = [&](const std::string& program) {
    std::vector<double> s, b, c, d;
    for (const auto& f : runs)
      if (f.program == program)
        s.push_back(f.sequential), b.push_back(f.burst), c.push_back(f.chunk), d.push_back(f.download);
    return Figures{program, halvi::bench::median(s), halvi::bench::median(b), halvi::bench::median(c), halvi::bench::median(d)};
  };
  auto print = [](const char* label, const Figures& f) {
    std::printf("median %-6s sequential %.4f ms/call  burst %6.1f ms  chunks %6.1f MB/s  downloads %6.1f MB/s\n",
                label, f.sequential, f.burst, f.chunk, f.download);
  };
  Figures shell = medians("shell");
  print("shell", shell);
  if (!floor.empty()) {
    Figures bare = medians("floor");
    print("floor", bare);
    std::printf("shell/floor   sequential %.2fx (goal <= 1.25)  burst %.2fx (goal <= 1.5)  chunks %.2fx  "
                "downloads %.2fx (goal >= 0.8)\n",
                shell.sequential / bare.sequential, shell.burst / bare.burst, shell.chunk / bare.chunk,
                shell.download / bare.chunk);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--shell-side") == 0) return run_shell_side(argv[2], 1, argv);

  if (!halvi::bench::inside_harness()) return halvi::bench::run_inside_harness(HALVI_BENCH_HERMETIC, argc, argv, "channel bench");
  std::string self = std::filesystem::canonical("/proc/self/exe").string();

  // The download figure writes its file here; the harness removes the folder at the end.
  if (const char* work = std::getenv("HALVI_E2E_WORK")) setenv("TMPDIR", work, 1);
  int rounds = 1;
  std::string floor = HALVI_BENCH_FLOOR;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
    if (arg.rfind("--floor=", 0) == 0) floor = arg.substr(8);
  }
  return run_driver(self, floor, rounds);
}
