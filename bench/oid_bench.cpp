// Dotted text to content octets, for identifiers of growing length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_text.hpp"
#include "src/oid.hpp"

namespace x690 {
namespace {

void run(benchmark::State& state, const std::string& text) {
  const TextView view(text.data(), text.size());
  for (auto _ : state) {
    Expected<OidOctets, OidFault> encoding = encode_dotted(view);
    benchmark::DoNotOptimize(encoding);
  }
  // A benchmark input the encoder refuses measures the wrong path.
  const Expected<OidOctets, OidFault> check = encode_dotted(view);
  if (!check.has_value() || check.value().is_lone_zero_arc()) {
    state.SkipWithError("the input does not encode");
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Arcs of one to thirty-nine digits, spaced as the compiler renders them.
constexpr char kArcs[] = ".840 .113549.1.0.4294967296.340282366920938463463374607431768211455";

void BM_EncodeDottedAbsolute(benchmark::State& state) {
  run(state, bench::repeated("1.2", kArcs, "", static_cast<std::size_t>(state.range(0))));
}

void BM_EncodeDottedRelative(benchmark::State& state) {
  run(state, bench::repeated("rel 8571", kArcs, "", static_cast<std::size_t>(state.range(0))));
}

// One arc padded with leading zeros: every digit goes through the 128-bit multiply.
void BM_EncodeDottedLeadingZeros(benchmark::State& state) {
  run(state, bench::repeated("1.2.", "0", "840", static_cast<std::size_t>(state.range(0))));
}

BENCHMARK(BM_EncodeDottedAbsolute)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();
BENCHMARK(BM_EncodeDottedRelative)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();
BENCHMARK(BM_EncodeDottedLeadingZeros)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();

}  // namespace
}  // namespace x690
