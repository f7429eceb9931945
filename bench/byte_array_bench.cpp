// Octets to array-expression text, for arrays of growing length.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "src/byte_array.hpp"

namespace x690 {
namespace {

// Fills one buffer before the timed loop starts, then measures render_byte_array on it at lengths
// from 10 to 1000000.
void BM_RenderByteArray(benchmark::State& state) {
  ByteBuffer octets;
  std::uint8_t* out = octets.extend(static_cast<std::size_t>(state.range(0)));
  // 167 is odd, so the low eight bits pass through all 256 values before repeating: 0, 167, 78 and
  // so on.
  for (std::size_t i = 0; i < octets.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 167);
  for (auto _ : state) {
    CharBuffer text = render_byte_array(octets);
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RenderByteArray)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();

}  // namespace
}  // namespace x690
