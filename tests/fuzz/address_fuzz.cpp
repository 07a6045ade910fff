// The address parser that every host check goes through. What it accepts, Node's URL (the URL
// standard, as the web view reads addresses) accepts too, with the same scheme, host and port
// (Node's own IDNA accepts some hosts that ICU's refuses, so a refusal here is not compared);
// and its serialization reads back as itself.
#include "fuzz.hpp"
#include "node_reader.hpp"
#include "url/url.hpp"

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
          "data:text/html,<b>x</b>", "halvi://localhost/index.html",
          "https://app.halvi.example/app/pellor?name=\xd8\xb9\xd9\x84\xdb\x8c&ids[]=1|2#a#b",
          "https:app.halvi.example\\x", "https://u@app.halvi.example@elsewhere.test/landing",
          "https://app.halvi.example:.evil.test/escaped", "https://10.0.0.5.evil.example/", "http://0x7f.1/",
          "https://\xef\xbd\x81pp.halvi.example/", "https://[::ffff:1.2.3.4]/", "foo://h/a/./b?x", "blob:https://a.b/c"};
}

std::vector<std::string> tokens() {
  return {"://", "/", "\\", "@", ":", "[", "]", "?", "#", "%", "%2e", "%00", ".", "..", "xn--", "localhost", "443",
          "https", "http", "file", ":80", "[::1]", "0x7f.1", "\xe3\x80\x82", "\xef\xbc\x8e", "\xc2\xad", "08", "0x"};
}

void check(std::string_view input) {
  auto url = url::parse(input);
  if (!url) return;
  auto again = url::parse(url->href());
  require(again && again->href() == url->href(), "the serialization reads back as itself");
  if (!url->has_host()) return;
  const auto answer = node().ask(input);
  require(answer != "refused", "an address accepted here is accepted by the URL standard");
  require(answer == std::string(url->scheme()) + " " + std::string(url->hostname()) + " " + std::string(url->port()),
          "scheme, host and port are those of the URL standard");
}

}  // namespace halvi::fuzz
