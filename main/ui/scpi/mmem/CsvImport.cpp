#include "ui/scpi/mmem/CsvImport.h"

#include <istream>
#include <system_error>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "csv/csv_filter.h"
#include "fs/regular_file.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MmemFile.h"

namespace MMEM {
namespace {

class LimitTarget final : public ITableTarget {
 public:
  LimitTarget(CInstrBase& instr, int trace, bool upper) : instr_(instr), trace_(trace), upper_(upper) {}
  void Replace(const std::vector<double>& values) override {
    CLimitMgr* limits = instr_.GetLimitMgr();
    if (!STX_VERIFY_MSG(limits, "m_pLimitMgr")) return;
    CTraceLimit& line = limits->GetTrace(trace_);
    if (upper_)
      line.SetUpperSegments(values);
    else
      line.SetLowerSegments(values);
    instr_.UpdateTrace(trace_);
  }

 private:
  CInstrBase& instr_;
  int trace_;
  bool upper_;
};

class ThresholdTarget final : public ITableTarget {
 public:
  ThresholdTarget(BrellInstr::COffsetInstr& instr, int trace) : instr_(instr), trace_(trace) {}
  void Replace(const std::vector<double>& values) override {
    instr_.NoiseChain().SetSpurThresholdTable(trace_, values);
  }

 private:
  BrellInstr::COffsetInstr& instr_;
  int trace_;
};

CInstrBase& LeafInstrument(ScpiItem& leaf) {
  CInstrBase* instr = BrellScpiMeas::InstrumentOf(leaf);
  if (!STX_VERIFY_MSG(instr, "pInstr")) ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  return *instr;
}

int LeafTrace(const ScpiItem& leaf) { return leaf.AncestorIndex("TRACe") - 1; }

}  // namespace

bool ReadCsvTable(std::vector<double>& values, const std::string& path, int perEntry, int maxEntries) {
  values.clear();
  torva_fs::RegularFileReader file;
  std::error_code error;
  if (!file.Open(HostPath(path), error)) return false;
  std::istream in(&file);
  CsvFilter csv(in);
  const size_t most = static_cast<size_t>(perEntry) * static_cast<size_t>(maxEntries);
  for (double v; values.size() < most && (csv >> v).Good();) values.push_back(v);
  values.resize(values.size() - values.size() % static_cast<size_t>(perEntry));
  if (file.ReadFailed()) values.clear();
  return !values.empty();
}

bool ReadLimitLineCsv(std::vector<double>& values, const std::string& path) {
  return ReadCsvTable(values, path, kLimitSegmentValues, kMaxLimitSegments);
}

void ImportCsvTable(ScpiItem& leaf, std::string& path, int perEntry, int maxEntries, ITableTarget& target) {
  if (!HasExtension(path, "CSV")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  if (!FileExists(path)) ThrowScpiError(scpi_errors::kFileNameNotFound, &leaf);
  std::vector<double> values;
  if (!ReadCsvTable(values, path, perEntry, maxEntries)) ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  target.Replace(values);
}

void LimitLineCsvImporter(ScpiItem& leaf, std::string& path, bool upper) {
  LimitTarget target(LeafInstrument(leaf), LeafTrace(leaf), upper);
  ImportCsvTable(leaf, path, kLimitSegmentValues, kMaxLimitSegments, target);
}

void SpurThresholdCsvImporter(ScpiItem& leaf, std::string& path) {
  auto* noise = dynamic_cast<BrellInstr::COffsetInstr*>(&LeafInstrument(leaf));
  if (!STX_VERIFY_MSG(noise, "pInstr")) ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  ThresholdTarget target(*noise, LeafTrace(leaf));
  ImportCsvTable(leaf, path, CProcChainNoise::kThresholdEntryValues,
                 CProcChainNoise::kMaxThresholdEntries, target);
}

}  // namespace MMEM
