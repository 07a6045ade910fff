#include "orvim/update_progress.hpp"

#include <algorithm>
#include <cmath>

#include "framework/app.hpp"

namespace halvi::orvim {

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<std::int32_t>(std::min(percent, 100.0));
}

UpdateProgress make_update_progress(std::uint64_t received, std::uint64_t total) {
  return {received, total, update_percent(received, total)};
}

nlohmann::ordered_json update_progress_json(const UpdateProgress& progress) {
  nlohmann::ordered_json payload;
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  payload["percent"] = progress.percent;
  return payload;
}

void emit_update_progress(framework::App& app, const UpdateProgress& progress) {
  app.emit(update_progress_event, update_progress_json(progress));
}

}  // namespace halvi::orvim
