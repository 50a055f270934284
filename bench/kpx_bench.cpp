// The SCPI parser's message loop over the string driver: messages per
// second for a typical compound message and for a few other shapes. The
// test handlers record nothing, so the figures are the library's own
// (lexer, keyword lookup, conversion, the evaluator's table walk under the
// default lock, response formatting, error reporting).
#include <benchmark/benchmark.h>

#include <string>

#include "kpx_session.h"

namespace {

void RunMessage(benchmark::State& state, const char16_t* message) {
  kpx_test::KpxSession session;
  session.Handlers().record = false;
  const std::u16string input(message);
  for (auto _ : state) {
    session.Run(input);
    benchmark::DoNotOptimize(session.RawOutput().data());
  }
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Two settings under one compound header and a marker query in another root.
void BM_KpxCompoundMessage(benchmark::State& state) {
  RunMessage(state, u":SENS:PN:FREQ:STAR 1E3;STOP 1E7;:CALC:PN:TRAC1:MARK1:X?\x0101");
}
BENCHMARK(BM_KpxCompoundMessage);

void BM_KpxCommonQuery(benchmark::State& state) { RunMessage(state, u"*IDN?\x0101"); }
BENCHMARK(BM_KpxCommonQuery);

void BM_KpxStringRoundTrip(benchmark::State& state) {
  RunMessage(state, u"TEST:STR 'Torva remote control';STR?\x0101");
}
BENCHMARK(BM_KpxStringRoundTrip);

void BM_KpxUndefinedHeader(benchmark::State& state) { RunMessage(state, u"SENS:NOSUCH:NODE 5\x0101"); }
BENCHMARK(BM_KpxUndefinedHeader);

}  // namespace
