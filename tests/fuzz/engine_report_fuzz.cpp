// The report that the remote-desktop engine prints for --halvi-info.
#include "fuzz.hpp"
#include "json_depth.hpp"
#include "platform/json_read.hpp"
#include "remote/engine.hpp"

namespace halvi::fuzz {

// Checks what is made of the engine's printed report, however broken the text is. The answer must
// always be an object that says installed, with a null id unless the service runs, within the
// nesting limit and writable as UTF-8.
std::vector<std::string> seeds() {
  return {"{\"service\":true,\"id\":\"123 456\",\"version\":\"2.1\"}\n", "starting\r\n  {\"service\":false,\"id\":1}\r\n",
          "[1,2]\n{\"service\":true,\"id\":1}", "", "usage: engine [--halvi-info]", "{\"service\":\"true\",\"id\":1}",
          "{\"installed\":fa\xE2", "{\"id\":\"\xFF\"}", "\xE2\x80\x80{\"service\":true}"};
}

std::vector<std::string> tokens() {
  return {"{", "}", "\n", "\r\n", "\"service\":", "true", "\"id\":", "\"installed\":", "\xE2\x80\x80", "\xC2\xA0"};
}

void check(std::string_view input) {
  const auto info = remote::rd_info_from_report(input);
  require(info.is_object(), "the answer is an object");
  // The default false makes a missing key fail as well.
  require(info.value("installed", false) == true, "the answer says installed");
  const auto service = info.find("service");
  // Only a JSON true counts: the text "true", as in one of the seeds, is not a running service.
  const bool running = service != info.end() && service->is_boolean() && service->get<bool>();
  // contains() comes first because [] on a const object must not be given an absent key.
  require(running || (info.contains("id") && info["id"].is_null()), "the id is null unless the service runs");
  require(json_depth(info) <= platform::max_json_depth, "the answer nests no deeper than the limit");
  (void)info.dump();  // throws on text that is not UTF-8
}

}  // namespace halvi::fuzz
