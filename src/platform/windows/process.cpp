// Child processes on Win32: programs found by full path, arguments joined by the Windows
// quoting rules, standard streams inherited, null or piped.
#include "platform/process.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/windows/command_line.hpp"
#include "platform/windows/program_lookup.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace halvi::platform {

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::string last_error_text() { return os_error_text(static_cast<int>(::GetLastError())); }

// Every child-side handle is inheritable only while this lock is held, so that a child started
// by another thread at the same moment cannot inherit (and hold open) our pipes.
std::mutex& spawn_lock() {
  static std::mutex m;
  return m;
}

std::optional<Handle> open_null(bool for_reading) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  return Handle(h);
}

struct Running {
  Handle process;
  Handle out;  // read ends of the captured streams
  Handle err;
};

struct ChildStream {
  Handle child;   // given to the child
  Handle parent;  // our read end, when captured
};

std::expected<ChildStream, std::string> make_stream(Stdio kind, DWORD std_id, bool for_reading) {
  ChildStream s;
  if (kind == Stdio::inherit) {
    HANDLE ours = ::GetStdHandle(std_id);
    HANDLE copy = nullptr;
    if (ours && ours != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), ours, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
      s.child = Handle(copy);
      return s;
    }
    // A program without a console has no stream to hand on: the child gets the null device.
    kind = Stdio::null;
  }
  if (kind == Stdio::capture && !for_reading) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &sa, 0)) return std::unexpected(last_error_text());
    s.parent = Handle(read);
    s.child = Handle(write);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return s;
  }
  auto null = open_null(for_reading);
  if (!null) return std::unexpected(last_error_text());
  s.child = std::move(*null);
  return s;
}

std::expected<Running, std::string> spawn(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const ProcessOptions& options) {
  auto found = find_program(program);
  if (!found) return std::unexpected(found.error());
  auto wide_program = windows::to_wide(*found);
  if (!wide_program) return std::unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  // The path goes into the line in quotes, which it therefore cannot hold.
  if (wide_program->find(L'"') != std::wstring::npos)
    return std::unexpected(os_error_text(ERROR_INVALID_NAME));
  std::vector<std::wstring> wide_args;
  for (const auto& a : args) {
    auto w = windows::to_wide(a);
    if (!w) return std::unexpected(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
    if (w->find(L'\0') != std::wstring::npos)
      return std::unexpected(os_error_text(ERROR_INVALID_PARAMETER));
    wide_args.push_back(std::move(*w));
  }
  // cmd.exe reads the line with rules of its own: refuse a line in which it would find
  // syntax that the caller's arguments did not mean as syntax.
  if (windows::reads_line_as_cmd(*wide_program) && windows::unsafe_for_cmd(wide_args))
    return std::unexpected(os_error_text(ERROR_INVALID_PARAMETER));
  std::wstring line = windows::join_command_line(*wide_program, wide_args);

  std::lock_guard lock(spawn_lock());
  auto in = make_stream(options.std_in == Stdio::capture ? Stdio::null : options.std_in,
                        STD_INPUT_HANDLE, true);
  if (!in) return std::unexpected(in.error());
  auto out = make_stream(options.std_out, STD_OUTPUT_HANDLE, false);
  if (!out) return std::unexpected(out.error());
  auto err = make_stream(options.std_err, STD_ERROR_HANDLE, false);
  if (!err) return std::unexpected(err.error());

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in->child.get();
  info.StartupInfo.hStdOutput = out->child.get();
  info.StartupInfo.hStdError = err->child.get();

  // Hand on exactly these three handles, also if some other code made one inheritable.
  HANDLE inherited[3] = {in->child.get(), out->child.get(), err->child.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.no_console_window) flags |= CREATE_NO_WINDOW;
  bool have_list = size && ::InitializeProcThreadAttributeList(list, 1, 0, &size);
  if (have_list && ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                               inherited, sizeof inherited, nullptr, nullptr)) {
    info.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(wide_program->c_str(), line.data(), nullptr, nullptr, TRUE,
                                        flags, nullptr, nullptr, &info.StartupInfo, &pi);
  const DWORD error = ::GetLastError();
  if (have_list) ::DeleteProcThreadAttributeList(list);
  if (!started) return std::unexpected(os_error_text(static_cast<int>(error)));
  ::CloseHandle(pi.hThread);
  return Running{Handle(pi.hProcess), std::move(out->parent), std::move(err->parent)};
}

std::string read_all(HANDLE h) {
  std::string data;
  char buffer[65536];
  DWORD n = 0;
  // The pipe ends (ERROR_BROKEN_PIPE) when the child and its heirs have closed their ends.
  while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) data.append(buffer, n);
  return data;
}

// Reads both captured streams to their ends (error stream on a thread of its own, so that a
// child filling one pipe while we read the other cannot stall), then waits for the child.
std::expected<CapturedRun, std::string> finish(Running& child) {
  std::thread err_reader;
  if (child.err) err_reader = std::thread([h = child.err.get()] { (void)read_all(h); });
  CapturedRun run;
  if (child.out) run.out = read_all(child.out.get());
  if (err_reader.joinable()) err_reader.join();
  if (::WaitForSingleObject(child.process.get(), INFINITE) == WAIT_FAILED)
    return std::unexpected(last_error_text());
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.process.get(), &code)) return std::unexpected(last_error_text());
  run.exit_code = static_cast<int>(code);  // NTSTATUS codes such as 0xC0000005 become negative
  return run;
}

// Nobody reads the pipes of a child that is not waited for to its end: its captured streams go
// to the null device.
ProcessOptions uncaptured(ProcessOptions options) {
  if (options.std_out == Stdio::capture) options.std_out = Stdio::null;
  if (options.std_err == Stdio::capture) options.std_err = Stdio::null;
  return options;
}

}  // namespace

std::expected<std::string, std::string> find_program(const std::string& name) {
  auto wide = windows::to_wide(name);
  if (!wide) return std::unexpected("program not found");
  auto found = windows::resolve_program(*wide, windows::current_search_places());
  if (!found) return std::unexpected("program not found");
  return windows::to_utf8(*found);
}

std::expected<int, std::string> run_and_wait(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const ProcessOptions& options) {
  auto child = spawn(program, args, options);
  if (!child) return std::unexpected(child.error());
  auto run = finish(*child);
  if (!run) return std::unexpected(run.error());
  return run->exit_code;
}

std::expected<CapturedRun, std::string> run_capture(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    ProcessOptions options) {
  options.std_out = Stdio::capture;
  auto child = spawn(program, args, options);
  if (!child) return std::unexpected(child.error());
  return finish(*child);
}

std::expected<int, std::string> run_and_wait_at_most(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const ProcessOptions& options,
                                                     std::chrono::milliseconds limit) {
  auto child = spawn(program, args, uncaptured(options));
  if (!child) return std::unexpected(child.error());
  const DWORD waited = ::WaitForSingleObject(child->process.get(), static_cast<DWORD>(limit.count()));
  if (waited == WAIT_TIMEOUT) return std::unexpected("timed out");  // it runs on; Windows keeps no zombie
  if (waited == WAIT_FAILED) return std::unexpected(last_error_text());
  auto run = finish(*child);
  if (!run) return std::unexpected(run.error());
  return run->exit_code;
}

std::expected<void, std::string> start_detached(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const ProcessOptions& options) {
  auto child = spawn(program, args, uncaptured(options));
  if (!child) return std::unexpected(child.error());
  return {};  // closing our handle leaves the child running; Windows keeps no zombie
}

}  // namespace halvi::platform
