/*
 * Runs one node process per reader and talks to it over two pipes, one line each way. The
 * constructor puts the caller's function into a read loop and forks; ask sends a question in hex
 * and blocks until a whole answer line is back. The destructor closes the pipes and collects the
 * child.
 */
#include "node_reader.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "fuzz.hpp"

namespace halvi::fuzz {

namespace {
// Reads one question a line, in hex, and writes the answer's line.
const char* script_around = R"(
const answer = %s;
const rl = require('readline').createInterface({input: process.stdin});
rl.on('line', (line) => {
  let out;
  try { out = String(answer(Buffer.from(line, 'hex').toString('utf8'))); } catch (e) { out = 'error'; }
  process.stdout.write(out + '\n');
});
)";
}  // namespace

NodeReader::NodeReader(const std::string& answer) {
  std::string script = script_around;
  script.replace(script.find("%s"), 2, answer);
  ::signal(SIGPIPE, SIG_IGN);  // a node that ended is a finding, not a silent end
  int to[2], from[2];
  // The descriptors close on exec, but the copies dup2 makes as 0 and 1 stay open. A write end
  // inherited by another child would keep node from seeing the end of its input.
  if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) std::abort();
  m_pid = ::fork();
  if (m_pid < 0) std::abort();
  if (m_pid == 0) {
    ::dup2(to[0], 0);
    ::dup2(from[1], 1);
    ::execlp("node", "node", "-e", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to[0]);
  ::close(from[1]);
  m_to = to[1];
  m_from = from[0];
}

NodeReader::~NodeReader() {
  ::close(m_to);  // node ends at the end of its input
  ::close(m_from);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
}

std::string NodeReader::ask(std::string_view question) {
  // Hex keeps a line break or NUL inside the question from ending its line early.
  std::string out = to_hex(question);
  out += '\n';
  for (std::size_t sent = 0; sent < out.size();) {
    const auto n = ::write(m_to, out.data() + sent, out.size() - sent);
    require(n > 0, "node is there to answer (it is installed by scripts/install-deps)");
    sent += static_cast<std::size_t>(n);
  }
  for (;;) {
    // A read may bring part of a line or more than one; the rest waits in m_buffer.
    if (auto eol = m_buffer.find('\n'); eol != std::string::npos) {
      std::string answer = m_buffer.substr(0, eol);
      m_buffer.erase(0, eol + 1);
      return answer;
    }
    char buf[4096];
    const auto n = ::read(m_from, buf, sizeof buf);
    require(n > 0, "node is there to answer (it is installed by scripts/install-deps)");
    m_buffer.append(buf, static_cast<std::size_t>(n));
  }
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that 0xEF gives the indexes 14 and 15 and never a negative one.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace halvi::fuzz
