#include "signin/commands.hpp"

#include "context/own_page.hpp"
#include "framework/args.hpp"
#include "url/url.hpp"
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
void run_record_task(framework::Invocation& inv, const context::ShellContext& shell, std::string_view key, TaskFn task) {
  auto text = framework::arg_text(inv, key);
  if (!text) return inv.reply.err(text.error());
  if (!context::is_own_page(inv.window, shell.panel_address)) return inv.reply.err(not_own_page_word);
  if (!shared_signin_enabled()) return inv.reply.ok(false);
  on_blocking_pool<bool>(
      [signin = shell.signin, dir = signin_dir(), text = std::move(*text), task]() mutable {
        return task(signin, std::move(dir), std::move(text));
      },
      answer_with(inv.reply));
}

}  // namespace

void forget_body(const SigninSettings& settings, std::function<void(std::expected<bool, std::string>)> done) {
  if (!shared_signin_enabled()) return done(false);
  on_blocking_pool<bool>([settings, dir = signin_dir()] { return forget_task(settings, dir); }, std::move(done));
}

void halvi_signin_state(framework::Invocation& inv, const context::ShellContext& shell) {
  if (!context::is_own_page(inv.window, shell.panel_address)) return inv.reply.err(not_own_page_word);
  bool signed_in = false;
  if (shared_signin_enabled()) {
    // On this thread and without the lock: a store error reads as signed out.
    auto ctx = make_signin_context(shell.signin, signin_dir());
    auto record = read_shared_record(ctx);
    signed_in = record && record->has_value();
  }
  inv.reply.ok(framework::Json{{"signed_in", signed_in}});
}

void halvi_signin_mint(framework::Invocation& inv, const context::ShellContext& shell) {
  run_record_task(inv, shell, "access", mint_task);
}

void halvi_signin_share(framework::Invocation& inv, const context::ShellContext& shell) {
  run_record_task(inv, shell, "ticket", adopt_task);
}

void halvi_signin_forget(framework::Invocation& inv, const context::ShellContext& shell) {
  forget_body(shell.signin, answer_with(inv.reply));
}

void halvi_signin_forget_here(framework::Invocation& inv, const context::ShellContext& shell) {
  if (!context::is_own_page(inv.window, shell.panel_address)) return inv.reply.err(not_own_page_word);
  std::optional<WindowHandle> window;
  if (inv.app) window.emplace(*inv.app, inv.window.label);
  forget_body(shell.signin, [reply = inv.reply, window, panel = shell.panel_address](
                                   std::expected<bool, std::string> result) {
    if (!result) return reply.err(std::move(result.error()));
    // This process's own watch must not act on the stamp it has just written.
    last_signed_out_seen.exchange(read_signed_out_at(signin_dir()));
    log_line("forget: this app clears its cookies now");
    if (window) {
      window->clear_browsing_data();
      if (halvi::url::parse(panel)) window->navigate(panel);
    }
    reply.ok(*result);
  });
}

}  // namespace halvi::signin
