#include "signin/log.hpp"

#include <cstdio>
#include <string>

namespace halvi::signin {

void log_line(std::string_view text) {
  std::string line;
  line.reserve(log_prefix.size() + text.size() + 1);
  line.append(log_prefix).append(text).push_back('\n');
  // One fwrite holds the stream's lock: a line of the watcher thread never splits one of a task.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace halvi::signin
