/*
 * Implements the small system services on POSIX calls: environment, paths, clock, random bytes,
 * and a thread with a chosen stack size. The environment readers rest on get_env, which keeps an
 * unset variable apart from an empty one; temp_dir and user_ui_language then treat both alike.
 * Failures come back as values holding the text of os_error_text.
 */
#include "platform/system.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/process.hpp"
#include "text/utf8.hpp"

namespace halvi::platform {

// POSIX names are bytes; those that are not UTF-8 are repaired.
std::string path_text(const std::filesystem::path& path) { return text::utf8_lossy(path.native()); }
// Unlike path_text, nothing is repaired, so path_from_utf8 gives back the same path even for a
// name that is not UTF-8.
std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::filesystem::path temp_dir() {
  // An empty TMPDIR counts as unset; otherwise the value is used as it stands, without a look at
  // whether the folder exists.
  if (auto t = get_env("TMPDIR"); t && !t->empty()) return *t;
  return "/tmp";
}

namespace {
// Windows primary-language identifiers for the ISO 639-1 codes a locale name starts with.
std::uint16_t primary_language_of(const std::string& locale) {
  struct Entry { const char* code; std::uint16_t id; };
  static constexpr Entry table[] = {
      {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
      {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c},
      {"he", 0x0d}, {"hu", 0x0e}, {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
      {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
      {"ru", 0x19}, {"hr", 0x1a}, {"sk", 0x1b}, {"sq", 0x1c}, {"sv", 0x1d}, {"th", 0x1e},
      {"tr", 0x1f}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
      {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2a},
      {"hy", 0x2b}, {"az", 0x2c}, {"eu", 0x2d}, {"mk", 0x2f}, {"af", 0x36}, {"ka", 0x37},
      {"hi", 0x39}, {"ms", 0x3e}, {"kk", 0x3f}, {"ky", 0x40}, {"sw", 0x41}, {"uz", 0x43},
      {"bn", 0x45}, {"pa", 0x46}, {"ta", 0x49}, {"te", 0x4a}, {"mr", 0x4e}, {"mn", 0x50},
      {"cy", 0x52}, {"km", 0x53}, {"gl", 0x56}, {"ps", 0x63}, {"ku", 0x92},
  };
  // Keeps the lower-cased part before the first separator: "de_DE.UTF-8" gives "de" and so 0x07,
  // while "C.UTF-8" gives "c", which matches no entry and ends in 0.
  std::string code;
  for (char c : locale) {
    if (c == '_' || c == '.' || c == '@' || c == '-') break;
    code += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (const auto& e : table)
    if (code == e.code) return e.id;
  return 0;
}
}  // namespace

std::uint16_t user_ui_language() {
  // The first of these that is set and non-empty decides, as for LC_MESSAGES lookups.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A set but unmapped value still ends the search: LC_ALL=C with LANG=fa_IR answers 0, not
    // 0x29.
    if (auto v = get_env(name); v && !v->empty()) return primary_language_of(*v);
  }
  return 0;
}

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  // The error_code overload reports a failed read as a value instead of throwing.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return p;
}

void set_application_identity(const std::string&) {
  // The GUI layer names the program class (g_set_prgname) to match the .desktop file.
}

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  // Copied at once, because a later setenv may invalidate the pointer getenv returned.
  return std::string(v);
}

std::optional<std::filesystem::path> get_env_path(const std::string& name) {
  auto value = get_env(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

std::expected<void, std::string> set_env(const std::string& name, const std::string& value) {
  // The 1 makes setenv replace an existing value.
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::int64_t now_unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  // getrandom may return fewer bytes than asked, or be interrupted by a signal.
  std::size_t done = 0;
  // An empty span skips the loop and succeeds without a system call.
  while (done < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0) {
      // An interrupted call wrote nothing, so done stays and the same remainder is asked for
      // again.
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

namespace {
// Thread entry point. arg points at the caller's own function object, which stays alive because
// run_with_stack joins before it returns.
void* run_body(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return std::unexpected(os_error_text(rc));
  // The pthread calls return their error code instead of setting errno. A refused stack size stays
  // in rc and skips the creation.
  int rc = ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = ::pthread_create(&thread, &attr, run_body, const_cast<std::function<void()>*>(&body));
  ::pthread_attr_destroy(&attr);
  // Must come before the join: without a created thread, the handle was never set.
  if (rc != 0) return std::unexpected(os_error_text(rc));
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace halvi::platform
