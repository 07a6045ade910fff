// The chunk path of a download: one 2 MiB chunk handed over as base64 text (about 2.8 MB),
// decoded and appended to the slot's file, against a plain memcpy of the same text in the same
// run. Throughput is counted in bytes of base64 text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "orvim/chunk_base64.hpp"
#include "orvim/downloads.hpp"
#include "platform/system.hpp"

namespace {

constexpr std::size_t chunk_bytes = 2 * 1024 * 1024;

std::string base64_of(const std::string& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

const std::string& chunk_text() {
  static const std::string text = [] {
    std::mt19937_64 random(42);
    std::string bytes(chunk_bytes, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return base64_of(bytes);
  }();
  return text;
}

// A private temporary folder for the download, removed at the end.
struct BenchFolder {
  BenchFolder() {
    std::string pattern = (halvi::platform::temp_dir() / "orvim-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

void restart(halvi::orvim::DownloadSlot& slot, const BenchFolder& folder) {
  if (!halvi::orvim::begin_download(slot, folder.path, halvi::orvim::orvim_folder_name, "bench.exe", 0))
    throw std::runtime_error("begin failed");
}

void BM_ChunkDecodeAndAppend(benchmark::State& state) {
  const std::string& text = chunk_text();
  BenchFolder folder;
  halvi::orvim::OrvimSlot slot;
  restart(slot, folder);
  std::size_t chunks_in_file = 0;
  for (auto _ : state) {
    auto received = halvi::orvim::append_chunk(slot, text);
    benchmark::DoNotOptimize(received);
    if (++chunks_in_file == 64) {  // keep the file small: start a new download now and then
      state.PauseTiming();
      restart(slot, folder);
      chunks_in_file = 0;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ChunkDecodeAndAppend)->Unit(benchmark::kMillisecond);

void BM_ChunkDecodeOnly(benchmark::State& state) {
  const std::string& text = chunk_text();
  for (auto _ : state) {
    auto bytes = halvi::orvim::decode_chunk_base64(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ChunkDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSameText(benchmark::State& state) {
  const std::string& text = chunk_text();
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemcpyOfTheSameText)->Unit(benchmark::kMillisecond);

}  // namespace
