// The address parser that every host check goes through. What it accepts, Node's URL (the URL
// standard, as the web view reads addresses) accepts too, with the same scheme, host and port;
// and its own normal form reads back as itself.
#include "framework/weburl.hpp"
#include "fuzz.hpp"
#include "node_reader.hpp"

namespace halvi::fuzz {
namespace {

// Scheme, host and port as the URL standard reads them, or "refused".
NodeReader& node() {
  static NodeReader reader(
      "(address) => { let u; try { u = new URL(address); } catch (e) { return 'refused'; } "
      "return [u.protocol.slice(0, -1), u.hostname, u.port].join(' '); }");
  return reader;
}

}  // namespace

std::vector<std::string> seeds() {
  return {"https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9", "HTTPS://APP.Halvi.Example:443",
          "http://[::1]:8080/x#y", "https://user:pw@sub.halvi.example/a/../b?q#f#g", "file:///C:/x", "about:blank",
          "https://app.halvi.example.evil.test/", "https://app.halvi.example%2F@evil.test/", "https://xn--mgba3a4f.example/",
          "http://127.0.0.1/", "https://a.b:65536/", "https://[v1.x]/", "javascript:alert(1)", "https://a\\b.example/", 
          "data:text/html,<b>x</b>", "halvi://localhost/index.html"};
}

std::vector<std::string> tokens() {
  return {"://", "/", "\\", "@", ":", "[", "]", "?", "#", "%", "%2e", "%00", ".", "..", "xn--", "localhost", "443",
          "https", "http", "file", ":80", "[::1]", "0x7f.1"};
}

void check(std::string_view input) {
  auto url = framework::parse_web_url(input);
  if (!url) return;
  auto again = framework::parse_web_url(url->href);
  require(again && again->href == url->href && again->host == url->host, "the normal form reads back as itself");
  if (!url->has_host) return;
  const auto answer = node().ask(input);
  require(answer != "refused", "an address accepted here is accepted by the URL standard");
  require(answer == url->scheme + " " + url->host + " " + url->port, "scheme, host and port are those of the URL standard");
}

}  // namespace halvi::fuzz
