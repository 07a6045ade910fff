// What the benches that run real programs share: running themselves inside the end-to-end
// harness, and the median of their figures.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace halvi::bench {

// Inside scripts/e2e-hermetic already (its test certificate is set).
inline bool inside_harness() { return std::getenv("HALVI_E2E_CERT") != nullptr; }

// Runs this program again, with the same arguments, inside scripts/e2e-hermetic. Answers only
// when that cannot be done.
inline int run_inside_harness(const char* hermetic, int argc, char** argv, const char* name) {
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<std::string> args = {hermetic, self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  execv(v[0], v.data());
  std::fprintf(stderr, "%s: cannot run scripts/e2e-hermetic\n", name);
  return 1;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace halvi::bench
