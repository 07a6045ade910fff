// A Node.js child that answers one line per question, for properties that only a JavaScript
// engine can tell (how a literal reads back, what the URL standard makes of an address).
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace halvi::fuzz {

class NodeReader {
 public:
  // answer is a JavaScript function from a string (the bytes of a question, as UTF-8) to the
  // line that answers it; one that throws answers "error".
  explicit NodeReader(const std::string& answer);
  ~NodeReader();
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;

  // Sends the bytes and answers the line that comes back.
  std::string ask(std::string_view question);

 private:
  pid_t m_pid = -1;
  int m_to = -1;
  int m_from = -1;
  std::string m_buffer;
};

// Bytes as lower-case hex: questions travel so, and answers may.
std::string to_hex(std::string_view bytes);

}  // namespace halvi::fuzz
