#include "signin/command_settings.hpp"

#include <mutex>

namespace halvi::signin {
namespace {

std::mutex settings_mutex;
CommandSettings& settings_cell() {
  static CommandSettings cell;
  return cell;
}

}  // namespace

void set_command_settings(CommandSettings settings) {
  std::lock_guard lock(settings_mutex);
  settings_cell() = std::move(settings);
}

CommandSettings command_settings() {
  std::lock_guard lock(settings_mutex);
  return settings_cell();
}

bool passes_own_page(const CommandSettings& settings, const framework::CallerWindow& caller) {
  return settings.own_page != nullptr && settings.own_page(caller, settings.panel_address);
}

}  // namespace halvi::signin
