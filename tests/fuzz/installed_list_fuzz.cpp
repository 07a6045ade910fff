// The installed-programs list that the PowerShell query prints.
#include "fuzz.hpp"
#include "json_depth.hpp"
#include "orvim/installed.hpp"
#include "platform/json_read.hpp"

namespace halvi::fuzz {

// The icon in this entry reads, once JSON has undone its escapes, as a quoted path followed by ,0,
// with an empty location beside it.
std::vector<std::string> seeds() {
  const std::string one = R"({"key":"halvi.app","name":"Halvi","version":"1.0","location":"","icon":"\"C:\\Halvi\\app.exe\",0"})";
  // The same entry comes as an array and as a bare object; others put two byte order marks before
  // it, text after it, or bytes that are not UTF-8 in a name.
  return {"[" + one + "]", one, "[]", "", "\xEF\xBB\xBF\xEF\xBB\xBF[" + one + "]\r\n", "[" + one + "] trailing",
          "Get-ItemProperty : access denied", "[{\"name\":\"\xFF\xFEhalvi\"}]", "[1,\"x\",null]",
          R"([{"icon":"C:\\a.exe"},{"icon":"\\\\server\\share\\x.exe,1"},{"icon":"x"}])"};
}

std::vector<std::string> tokens() {
  return {"{", "}", "[", "]", ",", ":", "\"icon\":", "\"location\":", "\"C:\\\\", "\\\\", ",0", "\\\"", "\xEF\xBB\xBF"};
}

void check(std::string_view input) {
  const auto list = orvim::parse_installed_programs(input);
  require(list.is_array(), "the answer is always an array");
  // Depth counts containers: [] is 1 and [{}] is 2.
  require(json_depth(list) <= platform::max_json_depth, "the answer nests no deeper than the limit");
  (void)list.dump();  // throws on text that is not UTF-8
  for (const auto& entry : list) {
    // The order matters: the const operator[] of the JSON library may not be asked for a missing
    // key, so contains comes before it.
    if (!entry.is_object() || !entry.contains("icon") || !entry["icon"].is_string()) continue;
    const auto location = entry.find("location");
    if (location != entry.end() && location->is_string()) {
      const auto& folder = location->get_ref<const std::string&>();
      require(folder.empty() || entry["icon"].get_ref<const std::string&>().find(folder) != std::string::npos ||
                  folder == entry.value("location", std::string()),
              "a filled-in folder comes from the icon");
    }
  }
}

}  // namespace halvi::fuzz
