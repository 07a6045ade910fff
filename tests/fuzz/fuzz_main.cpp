// The fuzz drivers' main: NAME_fuzz SECONDS [SEED] runs random cases for SECONDS;
// NAME_fuzz FILE... runs the inputs in the files (a finding, to repeat it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "fuzz.hpp"

namespace halvi::fuzz {
namespace {

// Runs check() on the seeds and then on mutated inputs until the time is up, or on files given by
// name. Before each check the input is put into the shared g_input, from which require() prints
// and saves it when a property fails. A finding aborts the program, so reaching the closing
// message means there was none.
std::string g_name;
// Only a view: the string behind it has to live until check() returns.
std::string_view g_input;

// Bytes outside printable ASCII as \xNN, so that a finding can be read and pasted.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, as \x5C, so that a \x in the output can only be an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<std::string> pool, std::vector<std::string> words)
      : m_rng(seed), m_pool(std::move(pool)), m_words(std::move(words)) {
    // below() needs at least one choice, so an empty pool gets one empty case.
    if (m_pool.empty()) m_pool.emplace_back();
    using namespace std::string_literals;
    // The s suffix keeps the zero byte; as a plain literal it would end the text and leave it
    // empty.
    m_words.insert(m_words.end(), {"\0"s, "\xFF", "\x80", "\xC0\x80", "\xE2\x80\xA8", "\xEF\xBB\xBF", "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80", " ", "\t", "\r\n", "\\", "\"", "'", "%", "0", "-1",
                                   "18446744073709551616", "1e999"});
    m_seeds = m_pool.size();
  }

  std::string next() {
    std::string s = pick();
    const int rounds = 1 + below(6);
    for (int i = 0; i < rounds; ++i) mutate(s);
    if (s.size() > max_size) s.resize(max_size);
    // Now and then a case joins the pool, so that mutations stack over later cases.
    if (below(16) == 0) {
      // Up to 512 later cases are kept behind the seeds, and then a random one of them is
      // replaced. The seeds before m_seeds are never overwritten, so a run does not drift away
      // from them.
      if (m_pool.size() < m_seeds + 512) m_pool.push_back(s);
      else m_pool[m_seeds + below(512)] = s;
    }
    return s;
  }

 private:
  static constexpr std::size_t max_size = 1 << 16;

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
  // The size itself is a possible result, meaning the end of the text. Inserting there is fine,
  // but the cases that change a byte in place have to test for it.
  std::size_t at(const std::string& s) { return s.empty() ? 0 : static_cast<std::size_t>(below(static_cast<int>(s.size()) + 1)); }
  const std::string& pick() { return m_pool[static_cast<std::size_t>(below(static_cast<int>(m_pool.size())))]; }
  const std::string& word() { return m_words[static_cast<std::size_t>(below(static_cast<int>(m_words.size())))]; }

  void mutate(std::string& s) {
    const std::size_t i = at(s);
    switch (below(10)) {
      case 0:
        if (i < s.size()) s[i] = static_cast<char>(s[i] ^ (1 << below(8)));
        break;
      case 1:
        if (i < s.size()) s[i] = static_cast<char>(below(256));
        break;
      case 2:
        s.insert(i, std::string(static_cast<std::size_t>(1 + below(4)), static_cast<char>(below(256))));
        break;
      case 3:
        s.erase(i, static_cast<std::size_t>(1 + below(8)));
        break;
      case 4: {  // a piece of the text again, elsewhere
        // The length is cut to what is left: from 8 in a text of 10 gives at most 2 bytes.
        const std::size_t from = at(s), n = std::min<std::size_t>(s.size() - std::min(from, s.size()), 1 + below(32));
        s.insert(at(s), s.substr(std::min(from, s.size()), n));
        break;
      }
      case 5:
      case 6:
        s.insert(i, word());
        break;
      case 7: {  // the start of one case and the end of another
        const std::string& other = pick();
        s = s.substr(0, i) + other.substr(std::min(at(other), other.size()));
        break;
      }
      case 8: {  // a piece many times over: deep nesting, long runs
        std::string piece = below(2) ? word() : s.substr(std::min(i, s.size()), 1 + below(3));
        // One time in four the run may reach 3000 repeats, otherwise 20. The loop also stops once
        // the run reaches max_size, and next() cuts the whole case to that size.
        const int times = below(4) ? 1 + below(20) : 1 + below(3000);
        std::string run;
        for (int k = 0; k < times && run.size() < max_size; ++k) run += piece;
        s.insert(i, run);
        break;
      }
      default:
        s.resize(i);
        break;
    }
  }

  std::mt19937_64 m_rng;
  std::vector<std::string> m_pool;
  std::vector<std::string> m_words;
  std::size_t m_seeds = 0;
};

int replay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << g_name << ": cannot read " << argv[i] << "\n";
      return 2;
    }
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    g_input = input;
    check(input);
  }
  std::cout << g_name << ": " << (argc - 1) << " inputs, no findings\n";
  return 0;
}

}  // namespace

void require(bool ok, std::string_view property) {
  if (ok) return;
  const std::string file = g_name + "-finding.bin";
  // The stream is a temporary, closed at the end of this statement; abort() runs no destructors,
  // so the bytes have to be written out by then. The file gets the whole input, the message only
  // the first 2000 bytes.
  std::ofstream(file, std::ios::binary).write(g_input.data(), static_cast<std::streamsize>(g_input.size()));
  std::cerr << g_name << ": finding: " << property << "\n  input (" << g_input.size()
            << " bytes): " << escaped(g_input.substr(0, 2000)) << (g_input.size() > 2000 ? "..." : "")
            << "\n  written to " << std::filesystem::absolute(file).string() << "\n";
  std::abort();
}

}  // namespace halvi::fuzz

int main(int argc, char** argv) {
  using namespace halvi::fuzz;
  using Clock = std::chrono::steady_clock;
  g_name = std::filesystem::path(argv[0]).filename().string();
  const char* usage = " SECONDS [SEED] | FILE...\n";
  if (argc < 2) {
    std::cerr << "usage: " << g_name << usage;
    return 2;
  }
  char* end = nullptr;
  const double seconds = std::strtod(argv[1], &end);
  // "60" is a time, unless a file of that name exists; "60x" does not read fully as a number and
  // is taken as a file.
  if (*end != '\0' || std::filesystem::exists(argv[1])) return replay(argc, argv);
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;

  std::uint64_t cases = 0;
  const auto started = Clock::now();
  const auto until = started + std::chrono::duration<double>(seconds);
  std::vector<std::string> pool = seeds();
  for (const auto& s : pool) {  // the seeds themselves first
    g_input = s;
    check(s);
    ++cases;
  }
  Mutator mutator(seed, std::move(pool), tokens());
  // The clock is read only when the count is a multiple of 64, to keep it cheap. With 12 seeds, at
  // least 52 mutated cases run before the first look, even for 0 seconds.
  while ((cases & 63) != 0 || Clock::now() < until) {
    const std::string input = mutator.next();
    g_input = input;
    check(input);
    ++cases;
  }
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%s: %llu cases in %.1f s (seed %llu), no findings\n", g_name.c_str(),
              static_cast<unsigned long long>(cases), took, static_cast<unsigned long long>(seed));
  return 0;
}
