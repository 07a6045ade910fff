// The basic URL parser, state by state as the standard writes it (without state override,
// which only the setters use, and with UTF-8 as the only encoding).
#include <algorithm>
#include <string>

#include "url/host.hpp"
#include "url/parts.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"
#include "text/utf8.hpp"

namespace halvi::url {
namespace {

using detail::EncodeSet;
using detail::Parts;

// One value for each state of the loop in run, which hands every pass one byte of the input, or
// eof, to the current state. The loop moves on by one after each pass, so a state that has to
// leave its byte to the next state steps p back first.
enum class State {
  scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative,
  relative_slash, special_authority_slashes, special_authority_ignore_slashes, authority, host,
  port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
};

// Bytes are read as 0 to 255, so -1 can't be mistaken for one of them.
constexpr int eof = -1;

// These two take an int so that eof can be passed as it is; it is neither a letter nor a digit.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
// The path state asks this of segments that are already encoded. That works because the path set
// holds neither "." nor "%", so "%2E" arrives as it was typed and only its letter case can vary.
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }
// The letter must be a whole segment: "C:" and "C|/x" count, "C:x" doesn't.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The first segment of a serialized path ("/a/b" gives "a").
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  const auto end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Drops the last segment: "/a/b" becomes "/a", and "/a" becomes empty. In a file address a lone
// "/C:" stays, so ".." can't climb above the drive. A path that isn't empty must contain a "/", or
// erase would throw; opaque paths are therefore never passed in.
void shorten_path(Parts& url) {
  if (url.path.empty()) return;
  const bool single = url.path.find('/', 1) == std::string::npos;
  if (url.scheme == "file" && single && is_normalized_windows_drive_letter(first_segment(url.path))) return;
  url.path.erase(url.path.rfind('/'));
}

// Bytes <= U+0020 are the C0 controls and space; tabs and new lines go from anywhere.
std::string clean_input(std::string_view bytes) {
  // Decoded first, as the web view decodes text before it parses: a tab or new line taken out
  // afterwards must not join bytes on either side of it into one character.
  std::string repaired;
  if (!text::is_valid_utf8(bytes)) {
    repaired = text::utf8_lossy(bytes);
    // From here on the view points into `repaired`, which is why that string is declared outside
    // the block.
    bytes = repaired;
  }
  const std::string_view input = bytes;
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  const std::string_view kept = input.substr(begin, end - begin);
  std::string out;
  const auto is_tab_or_new_line = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  // Usually there is nothing to take out, and one copy of the whole range will do.
  if (std::none_of(kept.begin(), kept.end(), is_tab_or_new_line)) {
    out.assign(kept);
  } else {
    out.reserve(kept.size());
    for (char c : kept)
      if (!is_tab_or_new_line(c)) out.push_back(c);
  }
  return out;
}

// The end of the run of bytes from `from` on that are neither in `set` nor one of `stops` (at
// most four bytes, which end the state): such a run is copied in one append, the same as byte
// by byte, only faster.
std::size_t plain_run(std::string_view input, std::size_t from, EncodeSet set, std::string_view stops) {
  const auto& encoded = detail::table_of(set);
  // The break test below compares against all four slots, however few stops were given.
  char stop[4] = {0, 0, 0, 0};  // an unused slot holds NUL, which every set encodes anyway
  for (std::size_t k = 0; k < stops.size() && k < 4; ++k) stop[k] = stops[k];
  std::size_t end = from;
  while (end < input.size()) {
    const char c = input[end];
    if (encoded[static_cast<unsigned char>(c)] || c == stop[0] || c == stop[1] || c == stop[2] || c == stop[3]) break;
    ++end;
  }
  return end;
}

Parts parts_of(const Url& u) {
  Parts p;
  p.scheme = u.scheme();
  p.username = u.username();
  p.password = u.password();
  if (u.has_host()) p.host = std::string(u.hostname());
  p.port = u.port_number();
  p.path = u.pathname();
  p.opaque_path = u.has_opaque_path();
  if (u.has_query()) p.query = std::string(u.query());
  if (u.has_fragment()) p.fragment = std::string(u.fragment());
  return p;
}

ParseResult fail(std::string reason) { return std::unexpected(ParseError{std::move(reason)}); }

// The state machine itself. `base` is null for an absolute address; the relative states use it
// without a check, as only no_scheme and special_relative_or_authority lead there, and both need a
// base.
ParseResult run(std::string_view raw, const Parts* base) {
  const std::string input = clean_input(raw);
  // Signed, like p, because stepping back from the first byte makes p -1 until the loop adds one.
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  Parts url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::uint32_t port_value = 0;
  bool port_digits = false;
  std::ptrdiff_t p = 0;
  // Copies the plain run at p (see plain_run) into `out` and leaves p on its last byte; when
  // the byte at p is not plain, appends it encoded.
  const auto take = [&](std::string& out, EncodeSet set, std::string_view stops) {
    const auto from = static_cast<std::size_t>(p);
    const auto end = plain_run(input, from, set, stops);
    // No stop byte gets here, since the states deal with those before they call this; an empty run
    // therefore means a byte to encode.
    if (end == from) return detail::append_encoded(out, static_cast<unsigned char>(input[from]), set);
    out.append(input, from, end - from);
    p = static_cast<std::ptrdiff_t>(end) - 1;
  };
  // Copies the bytes from p on up to one of `stops` into the buffer, leaving p on the last.
  const auto copy_run = [&](std::string_view stops) {
    const auto from = static_cast<std::size_t>(p);
    auto end = from;
    while (end < input.size() && std::none_of(stops.begin(), stops.end(), [&](char s) { return s == input[end]; }))
      ++end;
    // At least one byte is taken even when it is a stop itself, or the loop would stay on it for
    // ever. The host state relies on this inside brackets: in "[::1]" each ":" is a stop, yet is
    // copied as a run of one.
    buffer.append(input, from, std::max(end - from, std::size_t{1}));
    p = static_cast<std::ptrdiff_t>(std::max(end, from + 1)) - 1;
  };
  // What follows the byte at p. Not to be called at eof: p + 1 would then lie past the end, and
  // substr throws.
  const auto remaining = [&] { return std::string_view(input).substr(static_cast<std::size_t>(p + 1)); };
  // Asked at nearly every code point, so kept rather than worked out from the scheme each time.
  bool is_special = false;
  const auto special = [&] { return is_special; };
  // The scheme has to be changed through here, or is_special would go on answering for the old
  // one.
  const auto set_scheme = [&](std::string scheme) {
    url.scheme = std::move(scheme);
    is_special = detail::is_special_scheme(url.scheme);
  };

  for (;;) {
    // The cast matters: where char is signed, a byte 0xFF would otherwise read as -1, the same as
    // eof.
    const int c = p < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : eof;
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer += lower(static_cast<char>(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          // A moved-from string has no promised content, so the buffer is cleared before another
          // state fills it.
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (special() && base && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (special()) {
            state = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state = State::path_or_authority;
            // Steps over the "/" just seen, so path_or_authority looks at the byte after it.
            ++p;
          } else {
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // What looked like a scheme was none, as in "a/b", so reading starts again from the
          // first byte, which the loop's step brings p to.
          p = -1;
        }
        break;

      case State::no_scheme:
        // An opaque path has no segments to resolve against, so such a base only takes a fragment:
        // "#f" against "mailto:x" gives "mailto:x#f", while "y" or an empty input fails.
        if (!base || (base->opaque_path && c != '#')) return fail("not an absolute address");
        if (base->opaque_path) {
          set_scheme(base->scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = State::fragment;
        } else {
          state = base->scheme != "file" ? State::relative : State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          // With the loop's own step this passes both slashes.
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        set_scheme(base->scheme);
        if (c == '/' || (special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          } else if (c != eof) {
            // A new path replaces the base's last segment and its query: "c" against "/a/b?q"
            // gives "/a/c".
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // One slash keeps the base's host, port and credentials but not its path, which starts
          // out empty here.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) ++p;
        else --p;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // An earlier "@" turned out to belong to the credentials, so it is put back encoded:
          // "a@b@h" has the username "a%40b". The "%" isn't encoded again, as the userinfo set
          // lacks it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ":" separates the name from the password; later ones are encoded, so
            // "u:p:q@" gives the password "p%3Aq". The flag outlives this pass, so text after a
            // further "@" still goes to the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            detail::append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                                   EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
          // The buffer held the host and port, not credentials, so p goes back for the host state
          // to read them again. In "u:p@h:80/" the buffer is "h:80" at the "/"; going back five
          // and then on one lands on the "h".
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          copy_run(special() ? "@/?#\\" : "@/?#");
        }
        break;

      case State::host:
        // A ":" within brackets is part of an IPv6 address and doesn't start the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          auto host = detail::parse_host(buffer, !special());
          if (!host) return fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          // Only special schemes refuse an empty host here, whereas an empty host before a ":" is
          // refused above for every scheme.
          if (special() && buffer.empty()) return fail("missing host");
          auto host = detail::parse_host(buffer, !special());
          if (!host) return fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else if (c == '[' || c == ']') {
          inside_brackets = c == '[';
          buffer += static_cast<char>(c);
        } else {
          copy_run(special() ? ":/?#[]\\" : ":/?#[]");
        }
        break;

      case State::port:
        if (is_digit(c)) {
          // Anything above 65535 fails whatever follows, so it may fail at once.
          port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
          port_digits = true;
          // Checked at each digit, which also keeps port_value from overflowing: it is at most
          // 65535 before the next digit, so at most 655359 after it.
          if (port_value > 65535) return fail("port out of range");
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (port_digits) {
            const auto number = static_cast<std::uint16_t>(port_value);
            if (detail::default_port(url.scheme) == number) url.port.reset();
            else url.port = number;
          }
          state = State::path_start;
          --p;
        } else {
          return fail("port is not a number");
        }
        break;

      case State::file:
        set_scheme("file");
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          } else if (c != eof) {
            url.query.reset();
            // Input that brings its own drive, such as "C:/x", replaces the base's path
            // altogether; other input replaces only its last segment.
            if (!starts_with_windows_drive_letter(std::string_view(input).substr(static_cast<std::size_t>(p))))
              shorten_path(url);
            else
              url.path.clear();
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            const auto base_first = first_segment(base->path);
            if (!starts_with_windows_drive_letter(std::string_view(input).substr(static_cast<std::size_t>(p))) &&
                is_normalized_windows_drive_letter(base_first)) {
              url.path += '/';
              url.path += base_first;
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter quirk: the buffer is the path's first segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::path_start;
          } else {
            auto host = detail::parse_host(buffer, !special());
            if (!host) return fail(host.error());
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::path_start:
        if (special()) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != eof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == eof || slash || c == '?' || c == '#') {
          // A segment is complete. Each one is appended with its "/" in front, so a dot segment
          // followed by a slash adds nothing: "/a/../b" gives "/b". At the end of the path it
          // leaves a "/" behind: "/a/b/.." gives "/a/". An empty segment is kept, as in "/a//b".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path += '/';
          } else if (is_single_dot(buffer) && !slash) {
            url.path += '/';
          } else if (!is_single_dot(buffer)) {
            // "C|" becomes "C:" as the first segment of a file path. The path set doesn't hold
            // "|", so it arrives here unencoded.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path += '/';
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          take(buffer, EncodeSet::path, special() ? "/\\?#" : "/?#");
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c == ' ') {
          const auto rest = remaining();
          // Only a space right before the query or fragment is encoded: "x:a  ?q" keeps its first
          // space and turns the second into "%20". Spaces at the end of the input were already
          // taken off by clean_input.
          url.path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != eof) {
          detail::append_encoded(url.path, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != eof) {
          // The query has a value here, because each state that switches to this one sets it to an
          // empty string first.
          take(*url.query, special() ? EncodeSet::special_query : EncodeSet::query, "#");
        }
        break;

      case State::fragment:
        // No byte ends a fragment, and a further "#" is copied as it is. The fragment, too, was
        // set before the switch.
        if (c != eof) take(*url.fragment, EncodeSet::fragment, "");
        break;
    }
    // Tests p and not c: a state that met eof but stepped back gets eof passed on to the next
    // state, so an address that stops after its host still gets its path.
    if (p >= n) break;
    ++p;
  }
  return detail::assemble(url);
}

}  // namespace

ParseResult parse(std::string_view input) { return run(input, nullptr); }

ParseResult parse(std::string_view input, const Url& base) {
  // A local copy that outlives the call to run, which only holds a pointer to it.
  const Parts base_parts = parts_of(base);
  return run(input, &base_parts);
}

}  // namespace halvi::url
