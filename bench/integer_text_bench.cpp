// Integer-literal text to its 64-bit value, for literals of growing length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_text.hpp"
#include "src/integer_text.hpp"

namespace x690 {
namespace {

// `fits` says whether the value is below 2^64; an input that takes the other path is reported.
void run(benchmark::State& state, const std::string& text, bool fits) {
  const TextView view(text.data(), text.size());
  for (auto _ : state) {
    Optional<IntegerValue> value = read_integer_text(view);
    Expected<std::uint64_t, U64Fault> result = to_u64(*value);
    benchmark::DoNotOptimize(result);
  }
  const Optional<IntegerValue> value = read_integer_text(view);
  if (!value || to_u64(*value).has_value() != fits) {
    state.SkipWithError("the input does not take the measured path");
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(text.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

std::size_t size_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// u64::MAX behind leading zeros and separators: every character is looked at, 20 are kept.
void BM_DecimalLeadingZeros(benchmark::State& state) {
  run(state, bench::repeated("0", "0_", "18_446_744_073_709_551_615", size_of(state)), true);
}

void BM_HexLeadingZeros(benchmark::State& state) {
  run(state, bench::repeated("0x", "0_", "ffff_FFFF_ffff_FFFF_u64", size_of(state)), true);
}

// 2^64 and more digits: every digit is kept, and the value is found too large at the 20th.
void BM_DecimalLongValue(benchmark::State& state) {
  run(state, bench::repeated("18446744073709551616", "1234567890", "", size_of(state)), false);
}

// A suffix as long as the rest, non-ASCII letters included: the identifier check decodes it all.
void BM_LongSuffix(benchmark::State& state) {
  run(state, bench::repeated("0x7f_u", "\u00fc8_", "", size_of(state)), true);
}

BENCHMARK(BM_DecimalLeadingZeros)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();
BENCHMARK(BM_HexLeadingZeros)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();
BENCHMARK(BM_DecimalLongValue)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();
BENCHMARK(BM_LongSuffix)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();

}  // namespace
}  // namespace x690
