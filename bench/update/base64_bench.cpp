// The chunk decoder beside GLib's, on a 1 MiB chunk as the page sends it (no line breaks) and
// on the same data wrapped at 76 columns.
#include "update.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::string& chunk_text(bool wrapped) {
  static const auto make = [](bool wrap) {
    std::mt19937 rng(7);
    std::string bytes(1 << 20, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    gchar* enc = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string text(enc);
    g_free(enc);
    if (!wrap) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\n";
    return out;
  };
  static const std::string plain = make(false), lines = make(true);
  return wrapped ? lines : plain;
}

void BM_ShellDecoder(benchmark::State& state) {
  const std::string& text = chunk_text(state.range(0) != 0);
  std::vector<unsigned char> out;
  for (auto _ : state) {
    out.clear();
    brenk::shell::decode_base64(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

void BM_GlibDecoder(benchmark::State& state) {
  const std::string& text = chunk_text(state.range(0) != 0);
  for (auto _ : state) {
    gsize len = 0;
    guchar* out = g_base64_decode(text.c_str(), &len);
    benchmark::DoNotOptimize(out);
    g_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

BENCHMARK(BM_ShellDecoder)->Arg(0)->Arg(1)->ArgName("wrapped");
BENCHMARK(BM_GlibDecoder)->Arg(0)->Arg(1)->ArgName("wrapped");

}  // namespace

BENCHMARK_MAIN();
