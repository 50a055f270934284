// GenerateAllFiles on the program's own tree, grown headless as the
// registry grows it (roots and stand-in roots): every derived file written into a fresh folder.
// It runs on the UI thread, where remote commands wait for it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/ProgramContext.h"
#include "fs/home.h"
#include "program/StandInCommands.h"
#include "ui/filegen/FileGen.h"
#include "ui/roots/BrellStaticReg.h"

namespace {

void BM_GenerateAllFiles(benchmark::State& state) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("bench_generate." + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  torva_fs::SetInstrumentHome(home);
  BrellStaticReg::RegisterAll(BrellContext::Current());
  BrellStaticReg::RegisterStandInScpiRoots();  // DIAGnostic, as the registry adds it
  if (ScpiMgr::GetRoot() && !ScpiMgr::IsInitialized()) InitScpiTree();
  for (auto _ : state) {
    const ScpiGen::GenFailures failures = BrellFileGen::GenerateAllFiles(home / "autogen", nullptr);
    if (!failures.empty()) state.SkipWithError(failures.front().c_str());
  }
  torva_fs::SetInstrumentHome({});
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_GenerateAllFiles)->Unit(benchmark::kMillisecond);

}  // namespace
