// The generated parser layer: program messages through the string driver,
// the keyword tables, the evaluator and a generated handler, with an
// executor that answers at once (no UI thread), so the figures are the
// parser side of a remote command.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "autogen/scpi_executor.h"
#include "base/ProgramContext.h"
#include "kpx/dataformat.h"
#include "support/autogen_session.h"

namespace {

ScpiArray g_trace(1601, 1.25);

int Accept(const char*, ScpiArgs*) { return 0; }
// A real for the scalar queries, the trace for the data query.
int Answer(const char* header, ScpiArgs* args) {
  if (std::string(header).find(":DATA:FDATa") != std::string::npos)
    *args << g_trace;
  else
    *args << 1.0e6;
  return 0;
}
const autogen::ScpiExecutor kQuickExecutor{&Accept, &Answer};

class Session {
 public:
  Session() { BrellContext::Current().scpiExecutor = &kQuickExecutor; }
  ~Session() { BrellContext::Current().scpiExecutor = nullptr; }
  autogen_test::AutogenSession session;
};

void SendEach(benchmark::State& state, const std::string& message) {
  Session s;
  s.session.Send(message);
  if (!s.session.Errors().empty()) {
    state.SkipWithError(("the message fails: " + message).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.session.Send(message));
  state.SetItemsProcessed(state.iterations());
}

void BM_SetShortForm(benchmark::State& state) { SendEach(state, "CALC:PN:TRAC:MARK3:X 1.5E6"); }
BENCHMARK(BM_SetShortForm);

void BM_SetLongFormDeepHeader(benchmark::State& state) {
  SendEach(state, ":DIAGNOSTIC:SERVICE:A6:CHANNEL2:OFSCANCEL:TABLE:PARAMETER:GAIN A27_5");
}
BENCHMARK(BM_SetLongFormDeepHeader);

void BM_QueryReal(benchmark::State& state) { SendEach(state, "SENS:PN:FREQ:STAR?"); }
BENCHMARK(BM_QueryReal);

void BM_FiveUnitsInOneMessage(benchmark::State& state) {
  SendEach(state, "SENS:PN:FREQ:STAR 1E6;STOP 2E6;:CALC:PN:TRAC:MARK2:X 1.5E6;STAT ON;:INIT:PN:IMM");
}
BENCHMARK(BM_FiveUnitsInOneMessage);

// A 1601-point trace query in each data format (state.range(0): 0 ASCii,
// 2 REAL64).
void BM_QueryTrace1601(benchmark::State& state) {
  ScpiSetDataFormat(static_cast<int32_t>(state.range(0)));
  SendEach(state, "CALC:PN:TRAC:DATA:FDAT?");
  ScpiSetDataFormat(scpi_formatAscii);
}
BENCHMARK(BM_QueryTrace1601)->Arg(scpi_formatAscii)->Arg(scpi_formatReal64);

}  // namespace
