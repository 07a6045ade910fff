// What a command body receives from the command channel: the command's name, its payload,
// the calling window as it was at receipt, the app handle, and a Reply that settles the page's
// promise exactly once.
//
// Threads: an Invocation is created on the main thread; it may be moved to any thread, and
// its Reply may be called from any thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>

namespace halvi::framework {

class App;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;  // event payloads keep their member order

// Raw byte payloads (a page that invokes with an ArrayBuffer/Uint8Array body).
struct RawBytes {
  std::string bytes;
};

// Settles one page promise: the first call of ok() or err() wins, later calls do nothing.
// A Reply that is destroyed unsettled answers "command ended without a reply", so that no
// promise is ever left waiting.
class Reply {
 public:
  using Sink = std::function<void(bool ok, Json value_or_error)>;

  Reply() = default;
  explicit Reply(Sink sink) : m_state(std::make_shared<State>(std::move(sink))) {}

  void ok(Json value) const { settle(true, std::move(value)); }
  void err(std::string text) const { settle(false, Json(std::move(text))); }
  bool settled() const { return !m_state || m_state->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State() {
      if (!done.exchange(true) && sink) sink(false, Json("command ended without a reply"));
    }
    Sink sink;
    std::atomic<bool> done{false};
  };
  void settle(bool ok, Json v) const {
    if (m_state && !m_state->done.exchange(true) && m_state->sink) m_state->sink(ok, std::move(v));
  }
  std::shared_ptr<State> m_state;
};

// The calling web view as it was when the message arrived.
struct CallerWindow {
  std::string label;
  // The address of the document that sent the call, when it has the origin of the committed
  // document. url_known is false otherwise (no committed document, or the call came from a
  // document of another origin than the committed one); such a call is refused.
  std::string url;
  bool url_known = false;
};

struct Invocation {
  std::string command;
  std::variant<Json, RawBytes> payload;  // a JSON object, or raw bytes
  CallerWindow window;
  App* app = nullptr;
  Reply reply;
};

// The application's one page-command handler. Answers true when it knows the name (it then
// settles inv.reply, at once or later from a task); false leaves the call to the framework,
// which answers "Command NAME not found".
using InvokeHandler = std::function<bool(Invocation& inv)>;

}  // namespace halvi::framework
