#include "main/speech.hpp"

#include <cerrno>
#include <cmath>
#include <vector>

#include "framework/args.hpp"
#include "platform/process.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace halvi::shell {

namespace {

constexpr const char* speech_program = "spd-say";
constexpr std::size_t text_limit = 400;  // Unicode scalar values

// Process-wide availability cache; main thread only (see the header).
struct AvailabilityCache {
  bool probed = false;
  bool available = false;
};
AvailabilityCache availability;

platform::ProcessOptions quiet_options() {
  platform::ProcessOptions options;
  options.std_in = platform::Stdio::inherit;
  options.std_out = platform::Stdio::null;
  options.std_err = platform::Stdio::null;
  return options;
}

platform::ProcessOptions inherited_options() {
  platform::ProcessOptions options;
  options.std_in = platform::Stdio::inherit;
  return options;
}

// Cancels all current speech; its failure and exit code do not matter.
void cancel_speech() {
  (void)platform::run_and_wait_at_most(speech_program, {"-C"}, inherited_options(), speech_wait_limit);
}

// The language code before the region: "fa-IR" and "fa_IR" give "fa".
std::string language_code(const std::string& lang) { return lang.substr(0, lang.find_first_of("-_")); }

}  // namespace

std::optional<std::string> tts_backend_probe() {
  auto code = platform::run_and_wait_at_most("which", {speech_program}, quiet_options(), speech_wait_limit);
  if (code && *code == 0) return std::string(speech_program);
  return std::nullopt;
}

int speech_rate_value(float rate) {
  if (std::isnan(rate)) return 0;
  float clamped = rate < 0.1f ? 0.1f : rate > 2.0f ? 2.0f : rate;
  return static_cast<int>(std::round((clamped - 1.0f) * 100.0f));
}

bool speech_available() {
  if (!availability.probed) {
    availability.available = tts_backend_probe().has_value();
    availability.probed = true;
  }
  return availability.available;
}

std::expected<void, std::string> speak_text(const std::string& text, const std::optional<std::string>& lang,
                                            float rate) {
  auto program = tts_backend_probe();
  if (!program) return std::unexpected("no tts backend");
  std::string cut(text::first_scalars(text, text_limit));
  // Only white space: nothing to say, and the speech that is going on is left alone.
  if (text::is_only_white_space(cut)) return {};
  cancel_speech();

  std::vector<std::string> args{"-r", std::to_string(speech_rate_value(rate))};
  if (lang) {
    args.push_back("-l");
    args.push_back(language_code(*lang));
  }
  // spd-say reads options anywhere on its command line: the marker keeps a text that begins
  // with "-" from being taken as one.
  args.push_back("--");
  args.push_back(cut);

  // An argument vector cannot carry a NUL; the start fails as the system would refuse it.
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::unexpected(platform::os_error_text(EINVAL));
  }
  auto started = platform::start_detached(*program, args, quiet_options());
  if (!started) return std::unexpected(started.error());
  return {};
}

void stop_speech() {
  if (tts_backend_probe()) cancel_speech();
}

void tts_available(framework::Invocation& inv) { inv.reply.ok(speech_available()); }

namespace {
// The rate argument: any JSON number, read as a 32-bit float; missing or null is 1.0.
std::expected<float, std::string> arg_speech_rate(const framework::Invocation& inv, std::string_view key) {
  auto v = framework::arg_opt_number(inv, key);
  if (!v) return std::unexpected(v.error());
  return v->has_value() ? static_cast<float>(**v) : 1.0f;
}
}  // namespace

void tts_speak(framework::Invocation& inv) {
  auto text = framework::arg_text(inv, "text");
  if (!text) return inv.reply.err(text.error());
  auto lang = framework::arg_opt_text(inv, "lang");
  if (!lang) return inv.reply.err(lang.error());
  auto rate = arg_speech_rate(inv, "rate");
  if (!rate) return inv.reply.err(rate.error());
  auto spoken = speak_text(*text, *lang, *rate);
  if (!spoken) return inv.reply.err(spoken.error());
  inv.reply.ok(nullptr);
}

void tts_stop(framework::Invocation& inv) {
  stop_speech();
  inv.reply.ok(nullptr);
}

}  // namespace halvi::shell
