/*
 * Gives a test a private scratch folder that lives as long as its object, and moves whole files
 * between disk and strings in binary mode, so line endings and NUL bytes survive.
 */
#include "support/files.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/system.hpp"

namespace halvi::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // A random name that no other test run holds: create_directory fails on one that exists.
  static constexpr char hex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, 8> bytes{};
    if (!platform::fill_random(bytes)) break;
    std::string name = "orvim-test-";
    for (auto b : bytes) {
      // High half first: the byte 0x3f adds "3f", so eight bytes make sixteen digits.
      name += hex[b >> 4];
      name += hex[b & 15];
    }
    fs::path candidate = platform::temp_dir() / name;
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      m_path = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // With an error_code, a file that can't be removed is reported there instead of thrown out of
  // the destructor.
  fs::remove_all(m_path, ec);
}

fs::path write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace halvi::test
