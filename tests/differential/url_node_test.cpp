// Our URL parser against Node's URL on the generated corpus (node_urls.js): every part of every
// address must agree, and so must every refusal. Where Node's parser departs from the standard
// ours follows the standard, as the web engines do, and the difference is counted by kind:
// - "^" in a path is percent-encoded, and in an opaque path a space just before "?" or "#" is
//   (newer rules; the web-platform-tests table holds both);
// - a ".." segment on an empty path of a non-special address leaves the path "/" ("foo:/.."
//   reads "foo:/"; Node reads "foo:", though it reads "foo:/a/../.." as "foo:/");
// - a file path's first segment such as "u:p" is no drive letter, so ".." removes it (Node
//   keeps any segment that begins with a letter and ":");
// - Node leaves dot segments in a path after a segment that begins with "." ("/a/.x/../y"
//   reads "/a/y"; Node keeps it as typed), which a conforming serialization never holds;
// - ICU's IDNA, which the web engines use, refuses labels Node's own IDNA accepts: labels that
//   break the bidi rule ("evil.testع") and "xn--" labels that decode to ASCII alone.
// The first three are applied to Node's answer before comparing; any other difference fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "text/strings.hpp"
#include "url/url.hpp"

namespace {

std::string base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

constexpr const char* part_names[] = {"href", "protocol", "username", "password", "host", "hostname",
                                      "port", "pathname", "search", "hash", "origin"};

std::vector<std::string> parts_of(const halvi::url::Url& u) {
  return {u.href(),          std::string(u.protocol()), std::string(u.username()), std::string(u.password()),
          std::string(u.host()), std::string(u.hostname()), std::string(u.port()), std::string(u.pathname()),
          std::string(u.search()), std::string(u.hash()), u.origin()};
}

// The input up to its query or fragment, where a ".." would be a path segment.
bool has_double_dot_segment(std::string input) {
  input = input.substr(0, input.find_first_of("?#"));
  for (char& c : input) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  halvi::text::replace_all(input, "%2e", ".");
  return input.find("..") != std::string::npos;
}

// Node's parts under the first three rules above. The path ends in the href where the query or
// fragment begins: "?" and "#" appear nowhere before that unencoded.
std::vector<std::string> brought_to_the_standard(std::vector<std::string> node, const halvi::url::Url& ours,
                                                 const std::string& input, std::optional<std::string>& rule) {
  std::string& href = node[0];
  std::string& path = node[7];
  const auto fragment_at = href.find('#');
  const auto query_at = href.substr(0, fragment_at).find('?');
  const auto path_end = std::min(std::min(fragment_at, query_at), href.size());
  if (path_end < path.size() || href.compare(path_end - path.size(), path.size(), path) != 0) return node;
  const auto path_begin = path_end - path.size();
  if (ours.has_opaque_path()) {
    if (path_end < href.size() && path.ends_with(' ')) {
      path.replace(path.size() - 1, 1, "%20");
      rule = "space before \"?\" or \"#\" in an opaque path";
    }
  } else if (path.find('^') != std::string::npos) {
    halvi::text::replace_all(path, "^", "%5E");
    rule = "\"^\" in a path";
  } else if (path.empty() && ours.pathname() == "/" && !ours.special() && has_double_dot_segment(input)) {
    path = "/";
    rule = "\"..\" on an empty non-special path";
  }
  href.replace(path_begin, path_end - path_begin, path);
  return node;
}

bool holds_dot_segment(const std::string& path) {
  std::size_t begin = 0;
  while (begin < path.size()) {
    auto end = path.find('/', begin + 1);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(begin + 1, end - begin - 1);
    for (char& c : segment) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    halvi::text::replace_all(segment, "%2e", ".");
    if (segment == "." || segment == "..") return true;
    begin = end;
  }
  return false;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The kind of a difference that is Node's departure from the standard, or none.
std::optional<std::string> known_kind(const std::string& input, const halvi::url::ParseResult& ours,
                                      const std::vector<std::string>& node) {
  const bool idna_refusal = !ours && ours.error().reason == "host refused by IDNA";
  if (idna_refusal && node[5].find("xn--") != std::string::npos) return "IDNA (ICU refuses, Node accepts)";
  if (!ours) return std::nullopt;
  if (ours->scheme() == "blob" && ours->origin() == "null" && node[10] != "null") {
    auto inner = halvi::url::parse(ours->pathname());
    if (!inner && inner.error().reason == "host refused by IDNA") return "IDNA (ICU refuses, Node accepts)";
  }
  const std::string& path = node[7];
  if (!ours->has_opaque_path() && holds_dot_segment(path)) return "dot segments left in the path";
  if (ours->scheme() == "file" && path.size() > 3 && is_alpha(path[1]) && path[2] == ':' && path[3] != '/' &&
      has_double_dot_segment(input) && ours->pathname().size() < path.size())
    return "file segment \"X:...\" taken for a drive letter";
  return std::nullopt;
}

TEST(UrlAgainstNode, EveryGeneratedAddressReadsTheSame) {
  std::ifstream corpus(HALVI_DIFFERENTIAL_CORPUS);
  ASSERT_TRUE(corpus) << "no corpus at " << HALVI_DIFFERENTIAL_CORPUS;
  std::size_t cases = 0, accepted = 0, differences = 0;
  std::map<std::string, std::size_t> known;
  const auto started = std::chrono::steady_clock::now();
  for (std::string line; std::getline(corpus, line);) {
    const auto row = nlohmann::json::parse(line);
    const std::string input = base64_decode(row["i"].get<std::string>());
    ++cases;
    halvi::url::ParseResult ours = std::unexpected(halvi::url::ParseError{});
    if (row.contains("b")) {
      auto base = halvi::url::parse(row["b"].get<std::string>());
      ASSERT_TRUE(base);
      ours = halvi::url::parse(input, *base);
    } else {
      ours = halvi::url::parse(input);
    }
    std::string fault;
    std::vector<std::string> node;
    if (row["r"].is_null()) {
      if (ours) fault = "Node refuses it; we read " + ours->href();
    } else if (!ours) {
      node = row["r"].get<std::vector<std::string>>();
      fault = "we refuse it (" + ours.error().reason + "); Node reads " + node[0];
    } else {
      ++accepted;
      std::optional<std::string> rule;
      node = brought_to_the_standard(row["r"].get<std::vector<std::string>>(), *ours, input, rule);
      const auto mine = parts_of(*ours);
      for (std::size_t k = 0; k < mine.size(); ++k)
        if (mine[k] != node[k]) fault += std::string(" ") + part_names[k] + ": ours \"" + mine[k] + "\", Node's \"" + node[k] + "\"";
      if (fault.empty() && rule) ++known[*rule];
    }
    if (fault.empty()) continue;
    if (auto kind = node.empty() ? std::nullopt : known_kind(input, ours, node)) {
      ++known[*kind];
      continue;
    }
    if (++differences <= 40) ADD_FAILURE() << nlohmann::json(input).dump() << ": " << fault;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "url differential: " << cases << " addresses (" << accepted << " accepted by both), " << differences
            << " differences, compared in " << ms.count() << " ms\n";
  for (const auto& [kind, count] : known) std::cout << "  Node departs from the standard: " << kind << ": " << count << "\n";
  EXPECT_EQ(differences, 0u);
  EXPECT_GT(cases, 100000u);
}

}  // namespace
