#include "signin/commands.hpp"

#include "framework/args.hpp"
#include "framework/weburl.hpp"
#include "net/signin.hpp"
#include "signin/blocking.hpp"
#include "signin/log.hpp"
#include "signin/tasks.hpp"
#include "signin/window_handle.hpp"

namespace halvi::signin {
namespace {

using TaskFn = std::expected<bool, SigninError> (*)(const SigninSettings&, std::filesystem::path, std::string);

// Answers true, or the error word.
std::function<void(std::expected<bool, std::string>)> answer_with(framework::Reply reply) {
  return [reply = std::move(reply)](std::expected<bool, std::string> result) {
    if (result)
      reply.ok(*result);
    else
      reply.err(std::move(result.error()));
  };
}

// mint and share: the window, then the text argument, then the own-page test and the switch.
void run_record_task(framework::Invocation& inv, const CommandSettings& settings, std::string_view key, TaskFn task) {
  auto text = framework::arg_text(inv, key);
  if (!text) return inv.reply.err(text.error());
  if (!passes_own_page(settings, inv.window)) return inv.reply.err(not_own_page_word);
  if (!shared_signin_enabled()) return inv.reply.ok(false);
  on_blocking_pool<bool>(
      [signin = settings.signin, dir = signin_dir(), text = std::move(*text), task]() mutable {
        return task(signin, std::move(dir), std::move(text));
      },
      answer_with(inv.reply));
}

}  // namespace

void forget_body(const SigninSettings& settings, std::function<void(std::expected<bool, std::string>)> done) {
  if (!shared_signin_enabled()) return done(false);
  on_blocking_pool<bool>([settings, dir = signin_dir()] { return forget_task(settings, dir); }, std::move(done));
}

void signin_state(framework::Invocation& inv, const CommandSettings& settings) {
  if (!passes_own_page(settings, inv.window)) return inv.reply.err(not_own_page_word);
  bool signed_in = false;
  if (shared_signin_enabled()) {
    // On this thread and without the lock: a store error reads as signed out.
    auto ctx = make_signin_context(settings.signin, signin_dir());
    auto record = read_shared_record(ctx);
    signed_in = record && record->has_value();
  }
  inv.reply.ok(framework::Json{{"signed_in", signed_in}});
}

void signin_mint(framework::Invocation& inv, const CommandSettings& settings) {
  run_record_task(inv, settings, "access", mint_task);
}

void signin_share(framework::Invocation& inv, const CommandSettings& settings) {
  run_record_task(inv, settings, "ticket", adopt_task);
}

void signin_forget(framework::Invocation& inv, const CommandSettings& settings) {
  forget_body(settings.signin, answer_with(inv.reply));
}

void signin_forget_here(framework::Invocation& inv, const CommandSettings& settings) {
  if (!passes_own_page(settings, inv.window)) return inv.reply.err(not_own_page_word);
  std::optional<WindowHandle> window;
  if (inv.app) window.emplace(*inv.app, inv.window.label);
  forget_body(settings.signin, [reply = inv.reply, window, panel = settings.panel_address](
                                   std::expected<bool, std::string> result) {
    if (!result) return reply.err(std::move(result.error()));
    // This process's own watch must not act on the stamp it has just written.
    last_signed_out_seen.exchange(read_signed_out_at(signin_dir()));
    log_line("forget: this app clears its cookies now");
    if (window) {
      window->clear_browsing_data();
      if (framework::parse_web_url(panel)) window->navigate(panel);
    }
    reply.ok(*result);
  });
}

void halvi_signin_state(framework::Invocation& inv) { signin_state(inv, command_settings()); }
void halvi_signin_mint(framework::Invocation& inv) { signin_mint(inv, command_settings()); }
void halvi_signin_share(framework::Invocation& inv) { signin_share(inv, command_settings()); }
void halvi_signin_forget(framework::Invocation& inv) { signin_forget(inv, command_settings()); }
void halvi_signin_forget_here(framework::Invocation& inv) { signin_forget_here(inv, command_settings()); }

}  // namespace halvi::signin
