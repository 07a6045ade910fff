// Speech commands: the panel speaks through "spd-say" found on the search path instead of the
// page's own speech. "which spd-say" tells whether it is there.
//
// Threads: all of this runs on the event-loop (main) thread, one call at a time; the
// availability cache is two plain flags and must not be touched from another thread. The
// probe and the cancel are waited for there, each at most `speech_wait_limit`, so that a hung
// speech service cannot freeze the windows; the speech itself is started and let go.
#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "framework/invocation.hpp"

namespace halvi::shell {

// How long the probe and the cancel may each hold the event loop. A child that overruns runs on
// (it is reaped in the background) and counts as that step failing: the probe answers none.
inline constexpr std::chrono::milliseconds speech_wait_limit{3000};

// "spd-say" when "which spd-say" could be run and ended with exit code 0, else none.
std::optional<std::string> tts_backend_probe();

// The value after "-r": the rate clamped to 0.1 .. 2.0, then (rate - 1) * 100 rounded half away
// from zero, in 32-bit floating point (-90 .. 100).
int speech_rate_value(float rate);

// The command bodies on plain values.
// Probes once per process and keeps that answer.
bool speech_available();
// Probes on every call; "no tts backend" when the program is missing, else the system's error
// text when the speech could not be started.
std::expected<void, std::string> speak_text(const std::string& text, const std::optional<std::string>& lang,
                                            float rate);
// Probes on every call and cancels all speech when the program is there.
void stop_speech();

// Page commands, entered by the dispatcher and answered at once.
void tts_available(framework::Invocation& inv);
void tts_speak(framework::Invocation& inv);
void tts_stop(framework::Invocation& inv);

}  // namespace halvi::shell
