// Web addresses read exactly as a browser reads them: the WHATWG URL Standard's basic URL parser
// and serializer. Every place in the program that compares or opens an address parses it here,
// so that our host checks and the web view's navigation cannot disagree.
//
// A parsed address keeps its serialization (`href`) and the offsets of its parts; the getters
// are the standard's (`protocol` ends in ":", `search` begins with "?" unless empty, `hash`
// with "#"). Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::url {

class Url;

// Why an address does not parse (the standard's failure; the text is for logs only).
struct ParseError {
  std::string reason;
};

using ParseResult = std::expected<Url, ParseError>;

// Parses `input` as an absolute address, or relative to `base`. Any bytes are accepted as input:
// bytes that are not UTF-8 read as U+FFFD, as the web view reads them.
ParseResult parse(std::string_view input);
ParseResult parse(std::string_view input, const Url& base);

namespace detail {
struct Parts;
Url assemble(const Parts& parts);
}  // namespace detail

class Url {
 public:
  const std::string& href() const { return href_; }
  std::string_view protocol() const { return part(0, scheme_end_ + 1); }
  std::string_view scheme() const { return part(0, scheme_end_); }
  std::string_view username() const { return part(username_begin_, username_end_); }
  std::string_view password() const { return part(password_begin_, password_end_); }
  // hostname, and ":" port when there is a port.
  std::string_view host() const { return part(host_begin_, port_end_); }
  std::string_view hostname() const { return part(host_begin_, host_end_); }
  std::string_view port() const { return part(port_begin_, port_end_); }
  std::string_view pathname() const { return part(path_begin_, path_end_); }
  std::string_view search() const { return query_end_ - path_end_ > 1 ? part(path_end_, query_end_) : std::string_view(); }
  // The serialized path, query and fragment together ("/a?b#c").
  std::string_view path_query_fragment() const { return part(path_begin_, href_.size()); }
  std::string_view hash() const { return href_.size() - query_end_ > 1 ? part(query_end_, href_.size()) : std::string_view(); }
  // "scheme://host[:port]" for http(s), ws(s) and ftp (and blob: of those), else "null".
  std::string origin() const;

  bool special() const;
  bool has_host() const { return has_host_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool has_port() const { return port_end_ > port_begin_; }
  bool has_query() const { return query_end_ > path_end_; }
  bool has_fragment() const { return href_.size() > query_end_; }
  // The query without "?" (empty both when absent and when empty; see has_query).
  std::string_view query() const { return has_query() ? part(path_end_ + 1, query_end_) : std::string_view(); }
  std::string_view fragment() const { return has_fragment() ? part(query_end_ + 1, href_.size()) : std::string_view(); }
  std::optional<std::uint16_t> port_number() const;

 private:
  friend Url detail::assemble(const detail::Parts& parts);
  std::string_view part(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  std::string href_;
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0, username_end_ = 0;
  std::size_t password_begin_ = 0, password_end_ = 0;
  std::size_t host_begin_ = 0, host_end_ = 0;
  std::size_t port_begin_ = 0, port_end_ = 0;
  std::size_t path_begin_ = 0, path_end_ = 0;
  std::size_t query_end_ = 0;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

}  // namespace halvi::url
