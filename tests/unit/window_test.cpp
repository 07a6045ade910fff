// The window's front: what every back end can rely on. A closed window refuses every operation
// and sizes that are no finite number or negative are refused, without the back end being asked
// (the fake back end records each call it gets).
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_app.hpp"

namespace hf = halvi::framework;
using halvi::test::FakeWebWindow;

namespace {

// Runs a table of window operations and a table of sizes against fake windows, comparing both the
// error text that comes back and the list of calls that got through. The operation table is built
// once and shared, while windows are made fresh for each entry, so no recorded call carries over.
// Results of different value types are reduced to one comparable form first.
hf::WindowSpec spec_of(const std::string& label) {
  hf::WindowSpec spec;
  spec.label = label;
  spec.url = "https://app.halvi.example/";
  return spec;
}

// Every operation, reduced to its error text (none on success).
struct Operation {
  // Must equal the string the fake records for this call, because the test compares it with the
  // calls list.
  std::string name;
  std::function<std::optional<std::string>(hf::WebWindow&)> run;
};

// Drops the value and keeps the error, so nullopt means success; an error with empty text would
// still differ from it.
template <class T>
std::optional<std::string> error_of(const std::expected<T, std::string>& r) {
  return r ? std::nullopt : std::optional<std::string>(r.error());
}

const std::vector<Operation>& operations() {
  // An operation is covered only once it is listed here. Arguments must be acceptable ones, since
  // the open window expects success: 0 x 0 passes as a minimum but would fail as an inner size.
  static const std::vector<Operation> all = {
      {"current_url", [](hf::WebWindow& w) { return error_of(w.current_url()); }},
      {"navigate", [](hf::WebWindow& w) { return error_of(w.navigate("https://app.halvi.example/x")); }},
      {"show_html", [](hf::WebWindow& w) { return error_of(w.show_html("<p>x</p>")); }},
      {"disable_builtin_error_page", [](hf::WebWindow& w) { return error_of(w.disable_builtin_error_page()); }},
      {"clear_browsing_data", [](hf::WebWindow& w) { return error_of(w.clear_browsing_data()); }},
      {"eval", [](hf::WebWindow& w) { return error_of(w.eval("1")); }},
      {"set_title", [](hf::WebWindow& w) { return error_of(w.set_title("t")); }},
      {"title", [](hf::WebWindow& w) { return error_of(w.title()); }},
      {"set_inner_size", [](hf::WebWindow& w) { return error_of(w.set_inner_size(640, 480)); }},
      {"inner_size", [](hf::WebWindow& w) { return error_of(w.inner_size()); }},
      {"set_min_inner_size", [](hf::WebWindow& w) { return error_of(w.set_min_inner_size(0, 0)); }},
      {"show", [](hf::WebWindow& w) { return error_of(w.show()); }},
      {"hide", [](hf::WebWindow& w) { return error_of(w.hide()); }},
      {"is_visible", [](hf::WebWindow& w) { return error_of(w.is_visible()); }},
      {"set_focus", [](hf::WebWindow& w) { return error_of(w.set_focus()); }},
      {"set_fullscreen", [](hf::WebWindow& w) { return error_of(w.set_fullscreen(true)); }},
      {"is_fullscreen", [](hf::WebWindow& w) { return error_of(w.is_fullscreen()); }},
      {"maximize", [](hf::WebWindow& w) { return error_of(w.maximize()); }},
      {"unmaximize", [](hf::WebWindow& w) { return error_of(w.unmaximize()); }},
      {"is_maximized", [](hf::WebWindow& w) { return error_of(w.is_maximized()); }},
      {"center", [](hf::WebWindow& w) { return error_of(w.center()); }},
      {"set_decorations", [](hf::WebWindow& w) { return error_of(w.set_decorations(false)); }},
      {"close", [](hf::WebWindow& w) { return error_of(w.close()); }},
  };
  return all;
}

TEST(WindowFront, AnOpenWindowReachesTheBackEndAndAClosedOneNever) {
  for (const auto& op : operations()) {
    FakeWebWindow open(spec_of("open"));
    EXPECT_EQ(op.run(open), std::nullopt) << op.name;
    // Compares the whole list, so a second call or one recorded under another name fails too.
    EXPECT_EQ(open.calls, std::vector<std::string>{op.name});

    FakeWebWindow closed(spec_of("closed"));
    // Set directly, because going through close() would record a call and break the empty check
    // below.
    closed.closed = true;
    EXPECT_EQ(op.run(closed), "the window is closed") << op.name;
    EXPECT_TRUE(closed.calls.empty()) << op.name;
  }
}

TEST(WindowFront, SizesAreFiniteNumbersAndAddressesNotEmpty) {
  // Ordered comparisons with NaN are false, so a plain "below zero" test would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double width, height;
    // The two flags differ only in the rows with a zero side and no negative one.
    bool inner_ok, min_ok;  // as an inner size (above 0) and as a minimum (0 or more)
  };
  // Negative, NaN and infinite values each appear once as width and once as height beside a valid
  // side, so checking one side only is caught.
  const std::vector<Case> cases = {
      {640, 480, true, true}, {0.5, 1e6, true, true}, {0, 480, false, true}, {640, 0, false, true},
      {0, 0, false, true},    {-1, 480, false, false}, {640, -0.5, false, false}, {nan, 480, false, false},
      {640, nan, false, false}, {inf, 480, false, false}, {640, -inf, false, false},
  };
  for (const auto& c : cases) {
    FakeWebWindow window(spec_of("sized"));
    auto inner = window.set_inner_size(c.width, c.height);
    auto min = window.set_min_inner_size(c.width, c.height);
    EXPECT_EQ(error_of(inner), c.inner_ok ? std::nullopt : std::optional<std::string>("invalid size"))
        << c.width << " x " << c.height;
    EXPECT_EQ(error_of(min), c.min_ok ? std::nullopt : std::optional<std::string>("invalid size"))
        << c.width << " x " << c.height;
    // Built in the order of the two setter calls above: 0 x 480 leaves just set_min_inner_size,
    // NaN x 480 leaves nothing.
    std::vector<std::string> reached;
    if (c.inner_ok) reached.push_back("set_inner_size");
    if (c.min_ok) reached.push_back("set_min_inner_size");
    EXPECT_EQ(window.calls, reached) << c.width << " x " << c.height;
  }
  // This window is open, so the refusal comes from the empty address alone.
  FakeWebWindow window(spec_of("nowhere"));
  EXPECT_EQ(error_of(window.navigate("")), "empty address");
  EXPECT_TRUE(window.calls.empty());
}

}  // namespace
