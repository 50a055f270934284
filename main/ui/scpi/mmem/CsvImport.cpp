/*
 * Turns a CSV file into a flat vector of doubles and hands it to one trace of an instrument, as
 * limit segments or as a noise threshold table. Each importer resolves the instrument and trace
 * from the leaf's place in the tree and wraps them in a short-lived target. ImportCsvTable then
 * checks the name, reads the file and calls the target's Replace as its last step, so the parsing
 * knows nothing of instruments.
 */
#include "ui/scpi/mmem/CsvImport.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <string_view>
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
    if (!STX_VERIFY_MSG(limits, "instrument without its limit manager")) return;
    CTraceLimit& line = limits->GetTrace(trace_);
    if (upper_)
      line.SetUpperSegments(values);
    else
      line.SetLowerSegments(values);
    // The new segments are stored first, so this update of the trace already works with them.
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
  if (!STX_VERIFY_MSG(instr, "no instrument for the import leaf"))
    ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  return *instr;
}

// Tree indices count from 1 and the instrument's traces from 0: TRACe3 gives 2.
int LeafTrace(const ScpiItem& leaf) { return leaf.AncestorIndex("TRACe") - 1; }

// The finite number a whole field spells (blanks around it allowed); false
// for anything else: text, an empty field, "nan", "inf", or a number
// beyond the range of a double.
bool FiniteField(std::string_view field, double& value) {
  const size_t first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  field = field.substr(first, field.find_last_not_of(" \t") - first + 1);
  // std::from_chars accepts neither leading blanks nor a plus sign, so both go first: " +1.5 " is
  // parsed as "1.5".
  if (field.starts_with('+')) field.remove_prefix(1);
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  // Comparing stop with end rejects trailing text such as "12abc"; 1e999 sets error, while "inf"
  // and "nan" parse without one and need the isfinite test.
  return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

bool ReadCsvTable(std::vector<double>& values, const std::string& path, int perEntry, int maxEntries) {
  values.clear();
  torva_fs::RegularFileReader file;
  if (!OpenForReading(path, file)) return false;
  std::istream in(&file);
  CsvFilter csv(in);
  const size_t most = static_cast<size_t>(perEntry) * static_cast<size_t>(maxEntries);
  // The size is tested before the next field is extracted, so text after the last permitted value
  // is never looked at and cannot fail the import.
  for (std::string field; values.size() < most && (csv >> field).Good();) {
    double v = 0;
    if (!FiniteField(field, v)) {
      values.clear();
      return false;
    }
    values.push_back(v);
  }
  // With perEntry 4, ten values leave a remainder of 2 and are cut to 8; three values are cut to
  // none, which the final return reports as failure.
  values.resize(values.size() - values.size() % static_cast<size_t>(perEntry));
  // A read error ends the loop just as the end of the file does, so it is asked for here;
  // otherwise a partly read table would pass as complete.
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
  // The instrument is looked up before the file is checked, so a leaf without one raises
  // kFailedToReadFile whatever the name.
  LimitTarget target(LeafInstrument(leaf), LeafTrace(leaf), upper);
  ImportCsvTable(leaf, path, kLimitSegmentValues, kMaxLimitSegments, target);
}

void SpurThresholdCsvImporter(ScpiItem& leaf, std::string& path) {
  // The cast takes a pointer, so another kind of instrument yields null for the check below
  // instead of std::bad_cast.
  auto* noise = dynamic_cast<BrellInstr::COffsetInstr*>(&LeafInstrument(leaf));
  if (!STX_VERIFY_MSG(noise, "spur threshold import for an instrument that is no offset mode"))
    ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  ThresholdTarget target(*noise, LeafTrace(leaf));
  ImportCsvTable(leaf, path, CProcChainNoise::kThresholdEntryValues,
                 CProcChainNoise::kMaxThresholdEntries, target);
}

}  // namespace MMEM
