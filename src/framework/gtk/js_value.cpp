/*
 * Turns JavaScript values into native strings and JSON data by a recursive walk. convert() picks
 * the case by type and hands arrays and objects to their own functions, which call it again one
 * level deeper. A false from any level stops the walk, and json_from_js then discards the partly
 * built tree.
 */
#include "framework/gtk/js_value.hpp"

#include <memory>

#include "framework/channel_message.hpp"

namespace halvi::framework::gtk {
namespace {

// Every property read returns a new reference; this releases it on each path out, including the
// early returns.
struct Unref {
  void operator()(JSCValue* v) const { g_object_unref(v); }
};
using Value = std::unique_ptr<JSCValue, Unref>;

bool convert(JSCValue* value, int depth, Json& out);

bool convert_array(JSCValue* value, int depth, Json& out) {
  Value length(jsc_value_object_get_property(value, "length"));
  const double count = length ? jsc_value_to_double(length.get()) : 0;
  out = Json::array();
  for (unsigned i = 0; i < count; ++i) {
    Value item(jsc_value_object_get_property_at_index(value, i));
    Json element;
    if (!item || jsc_value_is_undefined(item.get())) {
      // Holes and undefined elements become null so that later ones keep their index: [1, , 3]
      // gives [1, null, 3].
      element = nullptr;
    } else if (!convert(item.get(), depth + 1, element)) {
      return false;
    }
    out.push_back(std::move(element));
  }
  return true;
}

bool convert_object(JSCValue* value, int depth, Json& out) {
  out = Json::object();
  gchar** names = jsc_value_object_enumerate_properties(value);
  // Null means that there are no properties to list, so the result is an empty object.
  if (!names) return true;
  bool ok = true;
  for (gchar** name = names; *name && ok; ++name) {
    Value member(jsc_value_object_get_property(value, *name));
    if (!member || jsc_value_is_undefined(member.get())) continue;
    Json element;
    ok = convert(member.get(), depth + 1, element);
    if (ok) out[*name] = std::move(element);
  }
  // Reached after a failed member too, since the loop ends through ok instead of returning.
  g_strfreev(names);
  return ok;
}

bool convert(JSCValue* value, int depth, Json& out) {
  // The root has depth 0, so depth 64 is still read and 65 refused. This is also what ends a walk
  // through a cycle.
  if (depth > max_js_depth) return false;
  if (jsc_value_is_string(value)) {
    out = js_string(value);
  } else if (jsc_value_is_number(value)) {
    out = json_number(jsc_value_to_double(value));
  } else if (jsc_value_is_boolean(value)) {
    out = static_cast<bool>(jsc_value_to_boolean(value));
  } else if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
    out = nullptr;
  } else if (jsc_value_is_array(value)) {
    return convert_array(value, depth, out);
  } else if (jsc_value_is_object(value)) {
    return convert_object(value, depth, out);
  } else {
    // What fits no case above, such as a symbol, becomes null.
    out = nullptr;
  }
  return true;
}

}  // namespace

std::string js_string(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Empty data may come as a null pointer, which std::string must not be given. The copy is made
  // before the bytes are released.
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

std::optional<Json> json_from_js(JSCValue* value) {
  Json out;
  if (!convert(value, 0, out)) return std::nullopt;
  return out;
}

}  // namespace halvi::framework::gtk
