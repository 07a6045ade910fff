// Start-up to the first page's load, side by side in one run: the bare wxWebView floor program
// on the panel page, the shell's plain start (no stored shared sign-in: the window opens the
// panel), and the shell's start with a stored shared record (the refresh and ticket calls,
// then the session page). Each program starts with a fresh private home, so every start is a
// cold one, and is timed from its spawn to the arrival of its page's load report at the fake
// platform.
//
// After one unrecorded start of each, the runs go in A B C C B A order (floor, plain, hand-off,
// hand-off, plain, floor), repeated --rounds=N times (3 by default, so each figure is the
// median of 6); the table, the medians
// and the ratios are printed at the end, with the TLS connections the hand-off's two calls
// took.
//
// Options: --rounds=N; --floor=PATH (empty: no floor); --shell=PATH, another build of the shell
// to compare; --call-delay-ms=N, added to each answer of the refresh and the ticket calls, as a
// network's round trip would.
//
// The driver needs the end-to-end harness (trusted test CA, the platform's host names on
// loopback, one Xvfb, an unlocked keyring): started outside it, it runs itself again inside
// scripts/e2e-hermetic.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.hpp"
#include "harness.hpp"
#include "shell_process.hpp"
#include "signin_e2e_support.hpp"

namespace {

using namespace halvi::e2e;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* const panel_url = "https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9";

std::string reporting_page(const std::string& kind) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><script>" + FakePlatform::report_script() +
         "addEventListener('load', function () { hvReport({kind: '" + kind +
         "'}); });</script></head><body>" + kind + "</body></html>";
}

enum class Program { floor, plain, handoff };

const char* name_of(Program p) {
  switch (p) {
    case Program::floor: return "floor";
    case Program::plain: return "plain";
    case Program::handoff: break;
  }
  return "hand-off";
}

struct Run {
  Program program = Program::floor;
  double seconds = 0;
  long handoff_connections = 0;  // TLS connections accepted from the shell's start to the ticket request
  bool one_connection = false;   // the refresh and the ticket came on one connection
  std::vector<std::pair<std::string, double>> arrivals;  // requests by path, seconds after the spawn
};

class Bench {
 public:
  Bench() {
    serve("/app/pellor", Answer{200, "text/html; charset=utf-8", reporting_page("panel"), {}});
    serve("/api/sso/session", Answer{200, "text/html; charset=utf-8", reporting_page("session"), {}});
    serve("/api/auth/refresh", Answer{200, "application/json",
                                      Json{{"token", "access"}, {"refreshToken", "renewed-refresh-token-0123"}}.dump(), {}});
    serve("/api/sso/ticket", Answer{200, "application/json", Json{{"ticket", "ticket-0123456789abcdef"}}.dump(), {}});
  }

  std::optional<Run> run(Program program, const std::string& floor) {
    const bool shell = program != Program::floor;
    ShellProcess process(shell ? shell_program : std::filesystem::path(floor));
    signin.use_in(process);
    if (program == Program::handoff)
      signin.store_record("user-1", "stored-refresh-token-0123");
    else
      signin.forget_record();
    const std::string want = program == Program::handoff ? "session" : "panel";
    const auto reports_before = platform.reports().size();
    const auto refreshes_before = platform.requests_to("/api/auth/refresh").size();
    const long connections_before = platform.tls_connections();

    const auto began = Clock::now();
    auto started = process.start(shell ? std::vector<std::string>{} : std::vector<std::string>{panel_url});
    if (!started) {
      std::fprintf(stderr, "startup bench: cannot start %s: %s\n", name_of(program), started.error().c_str());
      return std::nullopt;
    }
    auto reports = platform.wait_for_reports(reports_before + 1, 60s);
    const auto ended = Clock::now();
    process.stop();
    if (reports.size() <= reports_before || reports[reports_before].value("kind", "") != want) {
      std::fprintf(stderr, "startup bench: %s gave no %s report\n%s", name_of(program), want.c_str(),
                   process.stderr_text().c_str());
      return std::nullopt;
    }

    Run r;
    r.program = program;
    r.seconds = std::chrono::duration<double>(ended - began).count();
    {
      std::lock_guard lock(m_mutex);
      for (const auto& [path, at] : m_arrivals)
        if (at > began) r.arrivals.emplace_back(path, std::chrono::duration<double>(at - began).count());
      std::sort(r.arrivals.begin(), r.arrivals.end(), [](auto& a, auto& b) { return a.second < b.second; });
    }
    if (program == Program::handoff) {
      auto refreshes = platform.requests_to("/api/auth/refresh");
      auto tickets = platform.requests_to("/api/sso/ticket");
      std::lock_guard lock(m_mutex);
      r.handoff_connections = m_connections_at_ticket - connections_before;
      r.one_connection = refreshes.size() == refreshes_before + 1 && !tickets.empty() &&
                         tickets.back().connection == refreshes.back().connection;
    }
    return r;
  }

  FakePlatform platform;
  SharedSignin signin;
  std::filesystem::path shell_program = ShellProcess::default_program();
  std::chrono::milliseconds call_delay{0};  // added to each sign-in call's answer, as a network would

 private:
  // Answers path, noting when its request arrived (and, for the ticket, the TLS connections
  // accepted by then).
  void serve(const std::string& path, Answer answer) {
    platform.set_handler(path, [this, path, answer](const Request&) {
      {
        std::lock_guard lock(m_mutex);
        m_arrivals[path] = Clock::now();
        if (path == "/api/sso/ticket") m_connections_at_ticket = platform.tls_connections();
      }
      if (path.starts_with("/api/auth/") || path == "/api/sso/ticket") std::this_thread::sleep_for(call_delay);
      return answer;
    });
  }

  std::mutex m_mutex;
  long m_connections_at_ticket = 0;
  std::map<std::string, Clock::time_point> m_arrivals;
};

int run_driver(const std::string& shell, const std::string& floor, int rounds, int call_delay_ms) {
  Bench bench;
  if (!shell.empty()) bench.shell_program = shell;
  bench.call_delay = std::chrono::milliseconds(call_delay_ms);
  if (!bench.platform.running()) {
    std::fprintf(stderr, "startup bench: %s\n", bench.platform.error().c_str());
    return 1;
  }
  std::vector<Program> order;
  for (int i = 0; i < rounds; ++i) {
    if (!floor.empty()) order.push_back(Program::floor);
    for (Program p : {Program::plain, Program::handoff, Program::handoff, Program::plain}) order.push_back(p);
    if (!floor.empty()) order.push_back(Program::floor);
  }

  // One unrecorded start of each first: the system's own caches (program files, fonts) warm.
  for (Program program : {Program::floor, Program::plain, Program::handoff})
    if ((program != Program::floor || !floor.empty()) && !bench.run(program, floor)) return 1;

  std::vector<Run> runs;
  for (Program program : order) {
    auto r = bench.run(program, floor);
    if (!r) return 1;
    std::printf("run %2zu %-8s %.3f s", runs.size() + 1, name_of(program), r->seconds);
    if (program == Program::handoff)
      std::printf("  TLS connections for the two calls: %ld%s", r->handoff_connections,
                  r->one_connection ? " (one kept-alive connection)" : " (NOT one connection)");
    std::printf("\n        ");
    for (const auto& [path, at] : r->arrivals) std::printf(" %s %.3f", path.c_str(), at);
    std::printf("\n");
    std::fflush(stdout);
    runs.push_back(*r);
  }

  auto median_of = [&](Program program) {
    std::vector<double> v;
    for (const auto& r : runs)
      if (r.program == program) v.push_back(r.seconds);
    return halvi::bench::median(v);
  };
  const double plain = median_of(Program::plain), handoff = median_of(Program::handoff);
  std::printf("median plain    %.3f s\nmedian hand-off %.3f s\n", plain, handoff);
  std::printf("hand-off/plain %.2fx (goal <= 1.15)\n", handoff / plain);
  if (!floor.empty()) {
    const double bare = median_of(Program::floor);
    std::printf("median floor    %.3f s\n", bare);
    std::printf("hand-off/floor %.2fx (goal <= 1.00)  plain/floor %.2fx\n", handoff / bare, plain / bare);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!halvi::bench::inside_harness()) return halvi::bench::run_inside_harness(HALVI_BENCH_HERMETIC, argc, argv, "startup bench");
  int rounds = 3, call_delay_ms = 0;
  std::string floor = HALVI_BENCH_FLOOR, shell;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
    if (arg.rfind("--floor=", 0) == 0) floor = arg.substr(8);
    if (arg.rfind("--shell=", 0) == 0) shell = arg.substr(8);  // another build of the shell, to compare
    if (arg.rfind("--call-delay-ms=", 0) == 0) call_delay_ms = std::max(0, std::atoi(arg.c_str() + 16));
  }
  return run_driver(shell, floor, rounds, call_delay_ms);
}
