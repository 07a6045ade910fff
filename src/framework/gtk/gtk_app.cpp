#include "framework/gtk/gtk_app.hpp"

#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "framework/channel_message.hpp"
#include "framework/gtk/asset_scheme.hpp"

namespace halvi::framework::gtk {
namespace {

// ---- what the framework reads from the context record ----

std::string version_text(const SemVer& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) text += "-" + v.pre;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

Identity identity_of(const AppContext& context) {
  return Identity{context.package_info.name, version_text(context.package_info.version), context.config.identifier};
}

// The program class: the product name in lower case ("halvi-pellor"), as the .desktop file has it.
std::string program_class_of(const AppContext& context) {
  std::string name = context.config.product_name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

wxIcon icon_of(const AppContext& context) {
  const RgbaImage& source = context.default_window_icon;
  const int width = static_cast<int>(source.width), height = static_cast<int>(source.height);
  if (width == 0 || height == 0 || source.rgba.size() != std::size_t(width) * height * 4) return wxIcon();
  wxImage image(width, height);
  image.InitAlpha();
  for (int i = 0; i < width * height; ++i) {
    const auto* pixel = &source.rgba[std::size_t(i) * 4];
    image.SetRGB(i % width, i / width, pixel[0], pixel[1], pixel[2]);
    image.SetAlpha(i % width, i / width, pixel[3]);
  }
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

// WebKit names the default context's data folders after the program name at the moment the
// context is made: it is made here under the identifier, so that cookies and storage live in
// $XDG_DATA_HOME/<identifier> as WebView2 keeps them in a folder named after it.
void prepare_web_context(const AppContext& context, const std::string& program_class) {
  static bool prepared = false;
  WebKitWebContext* web = webkit_web_context_get_default();
  if (!prepared) {
    prepared = true;
    const std::string& identifier = context.config.identifier;
    g_set_prgname(identifier.c_str());
    web = webkit_web_context_get_default();
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web);
    gchar* cookies = g_build_filename(g_get_user_data_dir(), identifier.c_str(), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    g_set_prgname(program_class.c_str());
  }
  register_asset_scheme(web, context.assets);
}

// ---- the wx application ----

class ShellWxApp final : public wxApp {
 public:
  // The shell reads its own command line: no wx option parsing here.
  bool OnInit() override { return true; }
};

void log_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  std::fprintf(stderr, "wx assertion failed: %s:%d %s: %s %s\n", file.utf8_string().c_str(), line,
               func.utf8_string().c_str(), cond.utf8_string().c_str(), msg.utf8_string().c_str());
}

}  // namespace

GtkApp::GtkApp(ApplicationSpec spec)
    : m_spec(std::move(spec)),
      m_identity(identity_of(m_spec.context)),
      m_channel_key(make_channel_key()),
      m_global_script(global_script(m_channel_key)) {
  prepare_web_context(m_spec.context, program_class_of(m_spec.context));
  m_icon = icon_of(m_spec.context);
}

GtkApp::~GtkApp() {
  m_gate->close();
  m_windows.clear();
  m_closed.clear();
}

std::expected<int, std::string> GtkApp::run() {
  m_gate->open(std::this_thread::get_id());
  m_gate->post([this] { start(); });
  wxTheApp->OnRun();
  m_gate->close();
  if (m_setup_error) return std::unexpected(*m_setup_error);
  return m_exit_code;
}

void GtkApp::start() {
  if (!m_spec.setup) return;
  std::expected<void, std::string> done;
  try {
    done = m_spec.setup(*this);
  } catch (const std::exception& e) {
    done = std::unexpected(std::string(e.what()));
  }
  if (!done) {
    m_setup_error = done.error();
    end_loop(1);
  }
}

void GtkApp::end_loop(int code) {
  m_exit_code = code;
  // Closing a window takes it out of the map.
  for (const auto& label : window_labels())
    if (auto* window = find(label)) window->close();
  wxTheApp->ExitMainLoop();
}

bool GtkApp::post_impl(std::function<void()> fn) { return m_gate->post(std::move(fn)); }

bool GtkApp::on_main_thread_impl() const { return m_gate->on_main_thread(); }

bool GtkApp::exit_impl(int code) {
  return m_gate->post([this, code] { end_loop(code); });
}

bool GtkApp::fail_impl(std::string error) {
  return m_gate->post([this, error = std::move(error)] {
    m_setup_error = error;
    end_loop(1);
  });
}

void GtkApp::emit_impl(const std::string& name, const nlohmann::ordered_json& payload) {
  if (on_main_thread()) {
    emit_event(name, payload);
    return;
  }
  post([this, name, payload] { emit_event(name, payload); });
}

// ---- windows ----

std::expected<WebWindow*, std::string> GtkApp::create(const WindowSpec& spec) {
  if (m_windows.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
  if (spec.label.empty()) return std::unexpected(std::string("a window needs a label"));
  auto window = std::make_unique<GtkWebWindow>(*this, spec);
  WebWindow* out = window.get();
  m_windows.emplace(spec.label, std::move(window));
  return out;
}

WebWindow* GtkApp::find(const std::string& label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

void GtkApp::window_closing(GtkWebWindow* window) {
  auto it = m_windows.find(window->label());
  if (it == m_windows.end() || it->second.get() != window) return;
  m_closed.push_back(std::move(it->second));
  m_windows.erase(it);
  m_gate->post([this] { m_closed.clear(); });
}

// ---- the channel ----

std::expected<void, std::string> GtkApp::acl_check(const std::string& command, const std::string& label,
                                                   const std::string& url) const {
  return m_spec.context.acl.check(command, label, url);
}

void GtkApp::route(Invocation& inv) {
  auto check = [this](const std::string& command, const std::string& label, const std::string& url) {
    return acl_check(command, label, url);
  };
  route_invocation(inv, check, m_identity, *this, m_spec.invoke_handler);
}

// ---- core commands and events ----

std::vector<std::string> GtkApp::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : m_windows) labels.push_back(label);
  return labels;
}

std::optional<WindowFacts> GtkApp::window_facts(const std::string& label) {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second->facts();
}

std::expected<void, std::string> GtkApp::toggle_maximize(const std::string& label) {
  auto* window = find(label);
  if (!window) return std::unexpected("window not found: " + label);
  auto maximized = window->is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  return *maximized ? window->unmaximize() : window->maximize();
}

std::expected<void, std::string> GtkApp::add_listener(const std::string& label, const std::string& event,
                                                      std::uint64_t handler) {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected("window not found: " + label);
  it->second->add_listener(event, handler);
  return {};
}

void GtkApp::remove_listener(const std::string& label, const std::string& event, std::uint64_t handler) {
  auto it = m_windows.find(label);
  if (it != m_windows.end()) it->second->remove_listener(event, handler);
}

void GtkApp::emit_event(const std::string& event, const OrderedJson& payload) {
  for (const auto& label : window_labels())
    if (auto it = m_windows.find(label); it != m_windows.end()) it->second->deliver_event(event, payload);
}

void GtkApp::emit_event_to(const std::string& target, const std::string& event, const OrderedJson& payload) {
  auto it = m_windows.find(target);
  if (it != m_windows.end()) it->second->deliver_event(event, payload);
}

}  // namespace halvi::framework::gtk

namespace halvi::framework {

std::expected<int, std::string> run_application(ApplicationSpec spec, int argc, char** argv) {
  wxSetAssertHandler(gtk::log_assert);
  std::string program_class = gtk::program_class_of(spec.context);
  g_set_prgname(program_class.c_str());
  wxApp::SetInstance(new gtk::ShellWxApp());
  if (!wxEntryStart(argc, argv)) return std::unexpected(std::string("cannot start the window system"));
  std::expected<int, std::string> result;
  if (!wxTheApp->CallOnInit()) {
    result = std::unexpected(std::string("cannot start the application"));
  } else {
    // Kept for the life of the process: detached threads (the sign-out watch) may still hold
    // the App after the loop ends; its closed gate then refuses their posts.
    auto* app = new gtk::GtkApp(std::move(spec));
    result = app->run();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return result;
}

}  // namespace halvi::framework
