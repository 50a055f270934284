// Number formatting, parsing and rounding sit on the path of every SCPI
// numeric answer and every readout; these measure one call each.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"

namespace {

// Values of the kinds an instrument answers with: frequencies, levels,
// times, small offsets, zero.
constexpr std::array<double, 8> kValues = {1.5e9, -30.125, 2.5e-6, 0.0, 123456.789, -1.0e-12, 999.9995, 7.0};

void BM_NumToEng(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string text = MathUtil::NumToEng(kValues[i++ % kValues.size()]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_NumToEng);

void BM_RealToText(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string text = MathUtil::RealToText(kValues[i++ % kValues.size()], false);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RealToText);

void BM_ParseEngNumber(benchmark::State& state) {
  const std::array<std::string, 6> texts = {"1.5 GHz", "-30.125", "2.5u", "123.456789k", "1e-12", "7 E"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(MathUtil::ParseEngNumber(texts[i++ % texts.size()]));
}
BENCHMARK(BM_ParseEngNumber);

void BM_Round(benchmark::State& state) {
  const MathUtil::CDblTraits traits;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(traits.Round(kValues[i++ % kValues.size()]));
}
BENCHMARK(BM_Round);

void BM_Step125(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(MathUtil::Step125(kValues[i++ % kValues.size()], MathUtil::STEP_UP));
}
BENCHMARK(BM_Step125);

}  // namespace
