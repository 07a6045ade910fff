// The update's progress event "halvi://update-progress" and its payload.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace halvi::framework {
class App;
}

namespace halvi::orvim {

inline constexpr const char* update_progress_event = "halvi://update-progress";

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // 0 when unknown
  std::int32_t percent = -1;
};

// -1 when total is 0; else received / total in percent, rounded half away from zero, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
UpdateProgress make_update_progress(std::uint64_t received, std::uint64_t total);

// {"received":…,"total":…,"percent":…}: members in this order.
nlohmann::ordered_json update_progress_json(const UpdateProgress& progress);

// Sends the event to every listener; a failure to send is the caller's to ignore.
void emit_update_progress(framework::App& app, const UpdateProgress& progress);

}  // namespace halvi::orvim
