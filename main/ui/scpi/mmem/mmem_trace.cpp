// Per instrument and trace: STORe (the trace, its memory and TR's long
// record as CSV files) and LOAD (limit lines; spur thresholds in PN, AM
// and BB), and the instr link to the active instrument's node.
#include <string>

#include "ScpiMgr/ScpiErrorTable.h"
#include "base/BrellModes.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/mmem/CsvImport.h"
#include "ui/scpi/mmem/MmemLeaves.h"
#include "ui/scpi/mmem/MmemTree.h"
#include "ui/scpi/mmem/TraceCsv.h"

namespace MMEM {
namespace {

using BrellScpiMeas::FnNode;
using BrellScpiMeas::ModeNode;

constexpr std::initializer_list<int> kStoreErrors = {scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile,
                                                     scpi_errors::kSaveFailed};
// A long record the controller could not read whole is a System error.
constexpr std::initializer_list<int> kLongStoreErrors = {scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile,
                                                         scpi_errors::kSaveFailed, scpi_errors::kSystemError};
constexpr std::initializer_list<int> kLoadErrors = {scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound,
                                                    scpi_errors::kFailedToReadFile};

MmemFileLeaf::Body Store(TraceCsvKind kind) {
  return [kind](ScpiItem& leaf, std::string& path) { TraceCsvExporter(leaf, path, kind); };
}

MmemFileLeaf::Body Limit(bool upper) {
  return [upper](ScpiItem& leaf, std::string& path) { LimitLineCsvImporter(leaf, path, upper); };
}

bool HasSpurTable(inst_type mode) { return mode == inst_PN || mode == inst_AM || mode == inst_BB; }

void AddTrace(ScpiNode& trace, inst_type mode) {
  trace.Add<FnNode>("STORe", [mode](ScpiNode& store) {
    auto& data = store.Add<MmemFileLeaf>("DATA", "Save active trace data", kStoreErrors, Store(TraceCsvKind::kData));
    data.SetOptional();
    store.Add<MmemFileLeaf>("MEMory", "Save active trace memory", kStoreErrors, Store(TraceCsvKind::kMemory));
    if (mode == inst_TR)
      store.Add<MmemFileLeaf>("long_data", "Save active trace scroll data (TR only)", kLongStoreErrors,
                              Store(TraceCsvKind::kLongData));
  });
  trace.Add<FnNode>("LOAD", [mode](ScpiNode& load) {
    load.Add<FnNode>("LIMit", [](ScpiNode& limit) {
      limit.Add<MmemFileLeaf>("UPPer", "import upper limit line", kLoadErrors, Limit(true));
      limit.Add<MmemFileLeaf>("LOWer", "import lower limit line", kLoadErrors, Limit(false));
    });
    if (HasSpurTable(mode))
      load.Add<FnNode>("SPURious", [](ScpiNode& spur) {
        spur.Add<MmemFileLeaf>("THReshold", "import threshold table", kLoadErrors, &SpurThresholdCsvImporter);
      });
  });
}

void AddTraces(ModeNode& node) {
  const int n = BrellModes::kModes[node.Mode()].traces;
  for (int t = 1; t <= n; ++t)
    node.AddIndexed<FnNode>("TRACe", t, n, [mode = node.Mode()](ScpiNode& trace) { AddTrace(trace, mode); });
}

}  // namespace

void AddTraceCommands(ScpiNode& root) {
  BrellScpiMeas::ModeBuilders builders{};
  builders.fill(&AddTraces);
  BrellScpiMeas::AddModeNodes(root, builders);
  root.Add<BrellScpiMeas::ActiveInstrLink>("instr").SetHidden();
}

}  // namespace MMEM
