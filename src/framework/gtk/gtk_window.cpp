/*
 * Drives one native window and its web view, carrying commands, load results and events between
 * page and application. A page's message enters at on_message, is parsed and routed by
 * handle_message, and is answered through the sink made by reply_sink, directly on the main thread
 * or by a posted job from another. Load signals feed m_documents, whose outcomes run the
 * navigation handlers and whose committed address gates outgoing events. The constructor connects
 * the native signals and detach() undoes that; it has to run before the window goes away, since it
 * also expires the token that late replies and frame handlers test.
 */
#include "framework/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>
#include <wx/display.h>

#include <cstdio>
#include <utility>

#include "framework/channel_message.hpp"
#include "framework/gtk/gtk_app.hpp"
#include "framework/gtk/js_value.hpp"
#include "framework/gtk/native_guard.hpp"
#include "framework/gtk/web_error_status.hpp"

namespace halvi::framework::gtk {
namespace {

// ---- native trampolines: every one through the guard ----

GtkWebWindow& window_of(gpointer self) { return *static_cast<GtkWebWindow*>(self); }

// A size in whole logical units; X window sizes are 16-bit, and the conversion of a larger
// (or no) number would be undefined.
int window_units(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, 65535.0)) : 0; }

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  guarded("command channel", [&] { window_of(self).handle_message(value, reply); });
  // TRUE marks the signal as handled whatever happened inside, also when the body threw or the
  // message was dropped.
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  guarded("load-changed", [&] { window_of(self).handle_load_changed(event); });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer self) {
  // Stays false when the handler throws, so that the user still gets the web view's error page
  // rather than none.
  bool own_page = false;
  guarded("load-failed", [&] { own_page = window_of(self).handle_load_failed(failing_uri, error); });
  return own_page ? TRUE : FALSE;  // FALSE: the web view shows its own error page
}

gboolean on_tls_failed(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags, gpointer self) {
  guarded("load-failed-with-tls-errors", [&] { window_of(self).handle_tls_failure(flags); });
  return FALSE;  // load-failed follows
}

LoadEvent load_event_of(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: return LoadEvent::started;
    case WEBKIT_LOAD_REDIRECTED: return LoadEvent::redirected;
    case WEBKIT_LOAD_COMMITTED: return LoadEvent::committed;
    // Finished leaves the switch and shares the last return, which also takes a value outside the
    // listed ones.
    case WEBKIT_LOAD_FINISHED: break;
  }
  return LoadEvent::finished;
}

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  // Runs before the page's own scripts and not in its subframes. The two null lists set no address
  // filter, so the script goes into whatever page the top frame loads.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference; this drops the one from creation.
  webkit_user_script_unref(script);
}

std::string utf8(const wxString& text) { return text.utf8_string(); }

// ---- replies ----

// One unsettled call's native handles; freed on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::weak_ptr<int> window_alive;
};

// Ends the life of pending: it frees the handles whether or not the window still exists, and sends
// an answer only in the first case. Must run on the main thread, and once for each PendingReply.
void deliver_reply(PendingReply* pending, bool ok, const Json& value) {
  if (!pending->window_alive.expired()) {
    std::string text = encode_reply(ok, value);
    JSCValue* answer = jsc_value_new_string(pending->context, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, answer);
    g_object_unref(answer);
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

// The sink may be called from any thread but only once, since deliver_reply deletes pending. It
// shares ownership of the gate, so a late answer can still ask whether the loop is there.
Reply::Sink reply_sink(std::shared_ptr<MainLoopGate> gate, PendingReply* pending) {
  return [gate = std::move(gate), pending](bool ok, Json value) {
    if (gate->on_main_thread()) {
      deliver_reply(pending, ok, value);
      return;
    }
    // When the loop is gone the handles stay unreleased: GLib objects are not freed off the
    // main thread, and the process is ending.
    gate->post([pending, ok, value = std::move(value)] { deliver_reply(pending, ok, value); });
  };
}

// The second part of a two-part message. Bytes come as a string of code points 0 to 255:
// typed arrays reach this process as plain objects, one property per byte. Arguments too deep
// to be ours become a body that is no object, which the parser refuses.
std::optional<ChannelBody> channel_body(JSCValue* second) {
  if (jsc_value_is_string(second)) {
    // Each code point is one byte, so a string of U+0041 and U+00FF stands for the bytes 65 and
    // 255. A string that can't be read this way gives no body.
    auto bytes = bytes_from_code_points(js_string(second));
    if (!bytes) return std::nullopt;
    return RawBytes{std::move(*bytes)};
  }
  if (jsc_value_is_object(second)) return json_from_js(second).value_or(Json());
  return std::nullopt;
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkApp& app, const WindowSpec& spec)
    : m_app(app), m_label(spec.label), m_documents(spec.url != "about:blank") {
  m_frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(spec.title));
  m_frame->SetIcon(app.default_icon());
  m_web = wxWebView::New();
  m_web->Create(m_frame, wxID_ANY, wxWebViewDefaultURLStr);
  // Borrowed from the wx control, which belongs to the frame, as is the content manager below.
  // Neither is unreferenced here, and both are usable only while the frame lives.
  m_view = WEBKIT_WEB_VIEW(m_web->GetNativeBackend());
  m_content = webkit_web_view_get_user_content_manager(m_view);

  // The channel and the scripts come before the first page, the global interface first so
  // that the window's own script finds it.
  std::string handler(channel_handler_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content, handler.c_str(), nullptr);
  // The detail after the double colon limits the signal to this handler's name. Passing this as
  // the data matters here and below: detach() finds the connections by that pointer.
  g_signal_connect(m_content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message),
                   this);
  add_top_frame_script(m_content, app.global_script_text());
  if (!spec.init_script.empty()) add_top_frame_script(m_content, spec.init_script);

  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
  // From here on the window counts as open, and detach() has something to undo.
  m_attached = true;

  // The frame may still raise events after this window detached (and was freed): the handlers
  // hold the window's token and do nothing once it expired.
  std::weak_ptr<int> alive = m_alive;
  m_frame->Bind(wxEVT_ACTIVATE, [this, alive](wxActivateEvent& event) {
    // Skipping lets wx do its own activation work too, and comes before the token test so that it
    // also happens for a detached window.
    event.Skip();
    if (alive.expired()) return;
    guarded("window activated", [&] { handle_activate(event.GetActive()); });
  });
  m_frame->Bind(wxEVT_CLOSE_WINDOW, [this, alive](wxCloseEvent& event) {
    // With the window detached, the event goes on to wx's default handling. Otherwise it isn't
    // skipped, because handle_close destroys the frame itself.
    if (alive.expired()) return event.Skip();
    guarded("window closing", [&] { handle_close(); });
  });

  // Size first, then position, then showing: centring uses the size the frame has at that moment,
  // and the user doesn't see it move.
  m_frame->SetClientSize(wxSize(window_units(spec.width), window_units(spec.height)));
  if (spec.min_inner_size)
    m_frame->SetMinClientSize(wxSize(window_units(spec.min_inner_size->first), window_units(spec.min_inner_size->second)));
  if (spec.centered) m_frame->Centre();
  if (spec.visible) m_frame->Show();
  // The load comes last, when scripts, channel and signal handlers are all in place. An empty
  // address leaves the view on the default page given to Create.
  if (!spec.url.empty()) webkit_web_view_load_uri(m_view, spec.url.c_str());
}

GtkWebWindow::~GtkWebWindow() {
  // After handle_close both steps do nothing: the window is already detached and m_frame is null.
  // Otherwise the frame is destroyed here, without a close event to the application.
  detach();
  if (m_frame) m_frame->Destroy();
}

// May be called repeatedly; only the first call acts. Expiring the token turns the frame's
// handlers into no-ops and makes outstanding replies release their handles without answering. The
// native objects must still exist here, so callers detach before they destroy the frame.
void GtkWebWindow::detach() {
  if (!m_attached) return;
  m_attached = false;
  m_alive.reset();
  g_signal_handlers_disconnect_by_data(m_view, this);
  g_signal_handlers_disconnect_by_data(m_content, this);
  m_navigation_handlers.clear();
  m_focus_handlers.clear();
  m_documents.clear_listeners();
}

void GtkWebWindow::handle_activate(bool active) {
  if (!active) return;
  // Runs over a copy, because a handler may register another or close the window, which clears the
  // member vector. A handler added meanwhile is first called at the next activation.
  auto handlers = m_focus_handlers;
  for (auto& handler : handlers) handler();
}

void GtkWebWindow::handle_close() {
  detach();
  // Clearing m_frame keeps the destructor from destroying the frame a second time. wx defers the
  // deletion of a top-level window, so the event handler now running stays valid.
  wxFrame* frame = std::exchange(m_frame, nullptr);
  frame->Destroy();
  // Comes last, so no member is touched once the application has been told that this window is
  // closing.
  m_app.window_closing(this);
}

// ---- the command channel ----

void GtkWebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string text;
  std::optional<ChannelBody> body;
  if (jsc_value_is_string(value)) {
    text = js_string(value);
  } else if (jsc_value_is_array(value)) {
    JSCValue* head = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* second = jsc_value_object_get_property_at_index(value, 1);
    if (head && jsc_value_is_string(head)) text = js_string(head);
    // A body is read only beside a head with the key: what others post is not walked.
    if (second && carries_channel_key(text, m_app.channel_key())) body = channel_body(second);
    // Both elements were returned with a reference of their own. The text and body are copies by
    // now, so they outlast them.
    if (head) g_object_unref(head);
    if (second) g_object_unref(second);
  }
  auto message = parse_channel_message(text, m_app.channel_key(), std::move(body));
  if (!message) {
    // Returning here is cheap: nothing has been allocated for the reply before the message is
    // accepted.
    if (message.error().dropped) return;  // not our script's: no answer
    std::string answer = encode_reply(false, Json(message.error().text));
    JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, out);
    g_object_unref(out);
    return;
  }

  // The extra references keep reply and context alive after the signal handler returns, since a
  // command may answer much later. deliver_reply releases both.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), m_alive};
  Invocation inv;
  inv.command = std::move(message->command);
  inv.payload = std::move(message->payload);
  inv.app = &m_app;
  inv.window.label = m_label;
  // Judged on the document that sent the call, when it has the committed document's origin.
  // Never on the address of a load in progress, failed or cancelled.
  if (auto caller = m_documents.caller_address(message->document_url)) {
    inv.window.url = std::move(*caller);
    inv.window.url_known = true;
  }
  // The answer may come inside route() or afterwards from another thread; the sink handles both.
  inv.reply = Reply(reply_sink(m_app.loop_gate(), pending));
  m_app.route(inv);
}

// ---- navigation ----

void GtkWebWindow::handle_load_changed(WebKitLoadEvent event) {
  const gchar* uri = webkit_web_view_get_uri(m_view);
  // The tracker sees each load event, but gives an outcome only for those that the navigation
  // handlers should hear about. The view may have no address yet, which is passed as an empty
  // string.
  auto outcome = m_documents.load_changed(load_event_of(event), uri ? uri : "");
  if (!outcome) return;
  // A copy, as in handle_activate: a handler may navigate, register another handler or close the
  // window.
  auto handlers = m_navigation_handlers;
  for (auto& handler : handlers) handler(outcome->success, outcome->status);
}

bool GtkWebWindow::handle_load_failed(const char* failing_uri, GError* error) {
  // Only records the failure; the navigation handlers run from handle_load_changed. Without an
  // error object the status is 0, unknown.
  m_documents.load_failed(failing_uri ? failing_uri : "",
                          error ? web_error_status_from_load_error(error->domain, error->code) : 0);
  return m_own_error_page;
}

void GtkWebWindow::handle_tls_failure(GTlsCertificateFlags flags) {
  // Arrives before load-failed for the same load, so the tracker has the certificate's exact fault
  // in hand when the general failure follows.
  m_documents.tls_failed(web_error_status_from_tls_flags(flags));
}

void GtkWebWindow::on_navigation_completed_impl(std::function<void(bool, WebErrorStatus)> handler) {
  m_navigation_handlers.push_back(std::move(handler));
}

void GtkWebWindow::on_focus_gained_impl(std::function<void()> handler) { m_focus_handlers.push_back(std::move(handler)); }

std::expected<std::string, std::string> GtkWebWindow::current_url_impl() const {
  // For the error page's base; never for a permission decision (see DocumentTracker).
  if (const auto& failed = m_documents.failed_url()) return *failed;
  const gchar* uri = webkit_web_view_get_uri(m_view);
  if (!uri || !*uri) return std::unexpected(std::string("the web view has no address"));
  return std::string(uri);
}

std::expected<void, std::string> GtkWebWindow::navigate_impl(const std::string& url) {
  // Success means only that the load was requested. How it ended reaches the navigation handlers.
  webkit_web_view_load_uri(m_view, url.c_str());
  return {};
}

std::expected<void, std::string> GtkWebWindow::show_html_impl(const std::string& html) {
  // The page keeps the address that failed, as WebView2's NavigateToString leaves it.
  std::string address = current_url().value_or("about:blank");
  // The address is passed twice: as the one the view reports for this content and as the base for
  // its relative links. Without a known address both are about:blank.
  webkit_web_view_load_alternate_html(m_view, html.c_str(), address.c_str(), address.c_str());
  return {};
}

std::expected<void, std::string> GtkWebWindow::disable_builtin_error_page_impl() {
  // Takes effect at the next failed load, when handle_load_failed returns the flag to the signal.
  m_own_error_page = true;
  return {};
}

std::expected<void, std::string> GtkWebWindow::clear_browsing_data_impl() {
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(m_view);
  // A time span of 0 covers data of any age. The clearing runs asynchronously and no callback is
  // given, so this returns before it is done and reports no failure.
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  return {};
}

std::expected<void, std::string> GtkWebWindow::eval_impl(const std::string& script) {
  // Runs in the page's own script world. With no callback, neither the script's result nor an
  // exception in it reaches the caller.
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

// ---- the frame ----

std::expected<void, std::string> GtkWebWindow::set_title_impl(const std::string& title) {
  m_frame->SetTitle(wxString::FromUTF8(title));
  return {};
}

std::expected<std::string, std::string> GtkWebWindow::title_impl() const {
  return utf8(m_frame->GetTitle());
}

std::expected<void, std::string> GtkWebWindow::set_inner_size_impl(double width, double height) {
  // GTK works in logical units already.
  m_frame->SetClientSize(wxSize(window_units(width), window_units(height)));
  return {};
}

std::expected<std::pair<double, double>, std::string> GtkWebWindow::inner_size_impl() const {
  wxSize size = m_frame->GetClientSize();
  return std::pair<double, double>(size.x, size.y);
}

std::expected<void, std::string> GtkWebWindow::set_min_inner_size_impl(double width, double height) {
  m_frame->SetMinClientSize(wxSize(window_units(width), window_units(height)));
  return {};
}

std::expected<void, std::string> GtkWebWindow::show_impl() {
  m_frame->Show(true);
  return {};
}

std::expected<void, std::string> GtkWebWindow::hide_impl() {
  m_frame->Show(false);
  return {};
}

std::expected<bool, std::string> GtkWebWindow::is_visible_impl() const {
  return m_frame->IsShown();
}

std::expected<void, std::string> GtkWebWindow::set_focus_impl() {
  m_frame->Raise();
  // Raising the frame alone doesn't put the keyboard in the page, so the web view is focused as
  // well.
  m_web->SetFocus();
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_fullscreen_impl(bool on) {
  m_frame->ShowFullScreen(on);
  return {};
}

std::expected<bool, std::string> GtkWebWindow::is_fullscreen_impl() const {
  return m_frame->IsFullScreen();
}

std::expected<void, std::string> GtkWebWindow::maximize_impl() {
  m_frame->Maximize(true);
  return {};
}

std::expected<void, std::string> GtkWebWindow::unmaximize_impl() {
  m_frame->Maximize(false);
  return {};
}

std::expected<bool, std::string> GtkWebWindow::is_maximized_impl() const {
  return m_frame->IsMaximized();
}

std::expected<void, std::string> GtkWebWindow::center_impl() {
  m_frame->Centre();
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_decorations_impl(bool on) {
  gtk_window_set_decorated(GTK_WINDOW(m_frame->GetHandle()), on ? TRUE : FALSE);
  return {};
}

std::expected<void, std::string> GtkWebWindow::close_impl() {
  // Forced, so the close can't be vetoed. It raises the close event, which leads to handle_close,
  // so the window may be gone when this returns.
  m_frame->Close(true);
  return {};
}

WindowFacts GtkWebWindow::facts() const {
  WindowFacts f;
  double scale = m_frame->GetContentScaleFactor();
  // Logical to physical units, rounded by adding a half before the cut: 401 at scale 1.5 is 601.5
  // and becomes 602.
  auto physical = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
  wxSize inner = m_frame->GetClientSize();
  wxSize outer = m_frame->GetSize();
  // The client area's origin is added so that the inner position lies inside any bars the frame
  // places above or beside its content.
  wxPoint inner_at = m_frame->GetScreenPosition() + m_frame->GetClientAreaOrigin();
  wxPoint outer_at = m_frame->GetPosition();
  f.title = utf8(m_frame->GetTitle());
  f.scale_factor = scale;
  f.inner_width = physical(inner.x);
  f.inner_height = physical(inner.y);
  f.outer_width = physical(outer.x);
  f.outer_height = physical(outer.y);
  f.inner_x = physical(inner_at.x);
  f.inner_y = physical(inner_at.y);
  f.outer_x = physical(outer_at.x);
  f.outer_y = physical(outer_at.y);
  f.visible = m_frame->IsShown();
  f.fullscreen = m_frame->IsFullScreen();
  f.maximized = m_frame->IsMaximized();
  f.minimized = m_frame->IsIconized();
  f.decorated = gtk_window_get_decorated(GTK_WINDOW(m_frame->GetHandle()));
  f.focused = m_frame->IsActive();
  f.enabled = m_frame->IsEnabled();
  f.always_on_top = m_frame->HasFlag(wxSTAY_ON_TOP);
  f.resizable = m_frame->HasFlag(wxRESIZE_BORDER);
  f.maximizable = m_frame->HasFlag(wxMAXIMIZE_BOX);
  f.minimizable = m_frame->HasFlag(wxMINIMIZE_BOX);
  f.closable = m_frame->HasFlag(wxCLOSE_BOX);
  return f;
}

// ---- events ----

void GtkWebWindow::add_listener(const std::string& event, std::uint64_t handler) {
  m_documents.add_listener(event, handler);
}

void GtkWebWindow::remove_listener(const std::string& event, std::uint64_t handler) {
  m_documents.remove_listener(event, handler);
}

void GtkWebWindow::deliver_event(const std::string& event, const OrderedJson& payload) {
  if (!m_attached) return;
  auto handlers = m_documents.listeners(event);
  if (handlers.empty()) return;
  // The listeners are the committed document's (a commit clears them): delivered only while
  // the tables admit that document.
  const auto& url = m_documents.committed_url();
  if (!url || !m_app.acl_check("plugin:event|listen", m_label, *url)) return;
  OrderedJson ids = OrderedJson::array();
  for (auto id : handlers) ids.push_back(id);
  // For listeners 3 and 7 of "tick" the text is {"event":"tick","ids":[3,7],"payload":...}.
  // Invalid UTF-8 is replaced instead of throwing, which the GVariant string below needs too. A
  // U+0000 in the payload is escaped, so c_str() doesn't cut the text short.
  std::string message = OrderedJson{{"event", event}, {"ids", ids}, {"payload", payload}}.dump(
      -1, ' ', false, OrderedJson::error_handler_t::replace);
  // The text goes as an argument, never spliced into the script.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(message.c_str()));
  // The key "message" in the dictionary becomes the variable of that name in this function body. A
  // page without the internals object ignores the event.
  static const char body[] =
      "var s = window.__HALVI_SHELL_INTERNALS__; if (s && s.dispatch_event) s.dispatch_event(message);";
  // The length -1 means the body ends at its terminating zero. The dictionary's variant is
  // floating, and the call takes it over.
  webkit_web_view_call_async_javascript_function(m_view, body, -1, g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace halvi::framework::gtk
