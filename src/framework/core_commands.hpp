// The framework's own commands ("plugin:..."), answered by the framework: the app facility from
// the identity record, cheap window and web-view queries, and events. A core command that the
// permission tables grant but the framework does not answer goes to the application's
// InvokeHandler like any other name; the application says how it answers those.
//
// Threads: main thread (the channel calls in at receipt).
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invocation.hpp"

namespace halvi::framework {

// The version of this framework layer, answered by "plugin:app|framework_version".
inline constexpr std::string_view framework_version = "1.0.0";

struct Identity {
  std::string name;
  std::string version;
  std::string identifier;
};

// What the window queries read, in physical pixels where sizes and positions are concerned.
struct WindowFacts {
  std::string title;
  double scale_factor = 1;
  int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
  int inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;
  bool visible = false, fullscreen = false, maximized = false, minimized = false, decorated = true,
       focused = false, resizable = true, maximizable = true, minimizable = true, closable = true,
       enabled = true, always_on_top = false;
};

// The windows and event delivery, as the core commands see them.
class CoreHost {
 public:
  virtual ~CoreHost() = default;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<WindowFacts> window_facts(const std::string& label) = 0;
  virtual std::expected<void, std::string> toggle_maximize(const std::string& label) = 0;
  virtual std::expected<void, std::string> add_listener(const std::string& label, const std::string& event,
                                                        std::uint64_t handler) = 0;
  virtual void remove_listener(const std::string& label, const std::string& event, std::uint64_t handler) = 0;
  virtual void emit_event(const std::string& event, const OrderedJson& payload) = 0;
  virtual void emit_event_to(const std::string& target, const std::string& event, const OrderedJson& payload) = 0;
};

bool is_core_command(std::string_view name);

// Event names: letters, digits and "-", "/", ":", "_"; not empty.
bool is_valid_event_name(std::string_view name);

// Settles inv.reply with the core command's answer (any core command refuses a byte payload)
// and returns true, or returns false and leaves the call as it is when the framework does not
// answer that command.
bool answer_core_command(Invocation& inv, const Identity& identity, CoreHost& host);

// The permission check, as the channel runs it: the refusal text, or success.
using AclCheck = std::function<std::expected<void, std::string>(const std::string& command,
                                                                const std::string& window_label,
                                                                const std::string& page_url)>;

// One admitted or refused call, in order: the permission check on the caller's current
// address, then the core commands the framework answers, then the application's handler
// ("Command NAME not found" when it does not know the name). Always settles inv.reply or hands it to the handler.
void route_invocation(Invocation& inv, const AclCheck& check, const Identity& identity, CoreHost& host,
                      const InvokeHandler& handler);

}  // namespace halvi::framework
