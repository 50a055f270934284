// The happening reporter and the data-format hooks: an error queued and
// read back, a status happening pair through enabled registers, and a
// real-list query answered as a REAL64 block.
#include <benchmark/benchmark.h>

#include <string>

#include "kpx/dataformat.h"
#include "kpx/memmgr.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx_session.h"

namespace {

void BM_KpxErrorReportAndRead(benchmark::State& state) {
  kpx_test::KpxSession session;
  Shr_HappeningReporter& reporter = session.Reporter();
  char text[256];
  int16_t number = 0;
  for (auto _ : state) {
    reporter.Report(30222);
    reporter.NextError(sizeof text, &number, text);
    benchmark::DoNotOptimize(number);
  }
}
BENCHMARK(BM_KpxErrorReportAndRead);

void BM_KpxErrorWithTextReportAndRead(benchmark::State& state) {
  kpx_test::KpxSession session;
  Shr_HappeningReporter& reporter = session.Reporter();
  char text[256];
  int16_t number = 0;
  for (auto _ : state) {
    reporter.ReportText(-11, "value %d out of range", 70000);
    reporter.NextError(sizeof text, &number, text);
    benchmark::DoNotOptimize(number);
  }
}
BENCHMARK(BM_KpxErrorWithTextReportAndRead);

// OPERation bit 4 set and cleared, enabled up to the status byte with the
// negative filter on: both edges are events that reach the status byte.
void BM_KpxStatusHappeningPair(benchmark::State& state) {
  kpx_test::KpxSession session;
  session.Send("*SRE 128;:STAT:OPER:ENAB 16;NTR 16");
  Shr_HappeningReporter& reporter = session.Reporter();
  const Shr_RegisterDescriptor* operation = Shr_ProgramRegister(shr_regOperation);
  uint16_t event = 0;
  for (auto _ : state) {
    reporter.Report(shr_hapOperationSet + 4);
    reporter.Report(shr_hapOperationClear + 4);
    reporter.ReadEvent(operation, &event);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_KpxStatusHappeningPair);

// A query of 1000 reals answered as a REAL64 block in the NORMal order.
void BM_KpxReal64ListResponse(benchmark::State& state) {
  kpx_test::KpxSession session;
  session.Handlers().record = false;
  std::string values = "TEST:RLIS 0";
  for (int i = 1; i < 1000; ++i) values += "," + std::to_string(i * 0.5);
  session.Send(values);
  ScpiSetDataFormat(scpi_formatReal64);
  ScpiSetByteOrder(0);
  const std::u16string query(u"TEST:RLIS?\x0101");
  for (auto _ : state) {
    session.Run(query);
    benchmark::DoNotOptimize(session.RawOutput().data());
  }
  ScpiSetDataFormat(scpi_formatAscii);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8000);
}
BENCHMARK(BM_KpxReal64ListResponse);

}  // namespace
