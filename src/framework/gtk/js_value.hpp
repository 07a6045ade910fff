// Values that a page posted, read from the JavaScriptCore values that WebKit hands over.
//
// Threads: main thread (the values belong to the web view's script context).
#pragma once
#include <jsc/jsc.h>

#include <optional>
#include <string>

#include "framework/invocation.hpp"

namespace halvi::framework::gtk {

// The string as UTF-8, with its length, so that a string holding U+0000 arrives whole.
std::string js_string(JSCValue* value);

// The value as JSON data, as JSON.stringify followed by a parse would give it: members whose
// value is undefined are left out (null in arrays); numbers as json_number() gives them.
// None for a tree deeper than max_js_depth (a posted value may even hold cycles).
std::optional<Json> json_from_js(JSCValue* value);

inline constexpr int max_js_depth = 64;

}  // namespace halvi::framework::gtk
