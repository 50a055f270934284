/*
 * Writes one trace of an instrument to a CSV file as a heading line followed by one X,Y row per
 * point. The exporter finds the instrument and trace from the leaf's place in the command tree,
 * fetches the values, and builds the whole text in memory before a single replace of the target
 * file. Axis labels come from the command tree, while units and values come from the instrument
 * object. An error raised before that last step leaves the target unwritten.
 */
#include "ui/scpi/mmem/TraceCsv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrTR.h"
#include "stx/assert.h"
#include "ui/UiUtil.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MmemFile.h"

namespace MMEM {
namespace {

// The X heading of each mode, by inst_type (FP's depends on its sweep).
constexpr const char* kXLabels[inst_type_max] = {
    "DC Power Voltage", "Offset Frequency", "Frequency", "Time", "Offset Frequency", "Frequency", "user defined X",
};
// The labels are picked by using the mode as an index, so a reordered inst_type must stop the
// build rather than mislabel files.
static_assert(inst_FP == 0 && inst_PN == 1 && inst_SP == 2 && inst_TR == 3 && inst_AM == 4 && inst_BB == 5 &&
              inst_ZZ == 6);

std::string Answer(const std::string& query) {
  std::string text = ExecuteScpiLine(query);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

std::string XLabel(inst_type mode) {
  // The node is looked up before it is queried; without it, FP falls back to its table entry.
  if (mode == inst_FP && FindScpiNodeByPath("SOUR:FP:SWE:PAR") && Answer("SOUR:FP:SWE:PAR?").starts_with("CONT"))
    return "DC Control Voltage";
  return kXLabels[mode];
}

// The trace's display label; empty while the display commands are not in
// the tree.
std::string YLabel(const std::string& name, int t) {
  const std::string path = "DISP:" + name + ":TRAC" + std::to_string(t) + ":LAB:DATA";
  if (!FindScpiNodeByPath(path)) return {};
  std::string label;
  ScpiLeafOnly(path).Query() >> label;
  return label;
}

std::string Heading(const std::string& label, const std::string& unit) { return label + " (" + unit + ")"; }

}  // namespace

std::string FormatCsvNumber(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%+.11e", value);
  std::string s = text;
  // The C library writes two exponent digits where the instrument's files
  // have three.
  const size_t e = s.find('e');
  // For 1000 the library gives "+1.00000000000e+03": two digits follow the sign, so one zero goes
  // in and makes "e+003". Infinities and NaN contain no 'e' and pass unchanged.
  if (e != std::string::npos && s.size() - (e + 2) < 3) s.insert(e + 2, 3 - (s.size() - (e + 2)), '0');
  return s;
}

std::vector<double> LongRecordX(double start, double stop, size_t count) {
  std::vector<double> x(count);
  if (count == 0) return x;
  x[0] = start;
  if (count == 1) return x;
  const double step = (stop - start) / static_cast<double>(count - 1);
  double tol = 0;
  // Rounding can leave a tiny residue where the axis crosses zero. The tolerance follows the
  // larger end: from -5e6 to 2e6 the exponent is 6, giving 1e-6. Otherwise it stays 0 and nothing
  // is snapped.
  if (start * stop < 0) tol = std::pow(10.0, std::floor(std::log10(std::max(std::fabs(start), std::fabs(stop)))) - 12);
  for (size_t i = 1; i + 1 < count; ++i) {
    const double v = start + static_cast<double>(i) * step;
    x[i] = std::fabs(v) < tol ? 0.0 : v;
  }
  x[count - 1] = stop;
  return x;
}

void TraceCsvExporter(ScpiItem& leaf, std::string& path, TraceCsvKind kind) {
  if (!HasExtension(path, "CSV")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  const BrellScpiMeas::ModeNode* node = BrellScpiMeas::ModeNodeOf(leaf);
  CInstrBase* instr = node ? node->Instrument() : nullptr;
  if (!STX_VERIFY_MSG(instr, "no instrument for the export leaf"))
    ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
  const int t = leaf.AncestorIndex("TRACe");
  // The command tree numbers traces from 1, the instrument calls from 0.
  const int trace = t - 1;
  const inst_type mode = node->Mode();

  std::vector<double> x, y;
  std::string yName = BrellModes::kModes[mode].name;
  if (kind == TraceCsvKind::kLongData) {
    auto* tr = dynamic_cast<CInstrTR*>(instr);
    if (!STX_VERIFY_MSG(tr, "long data export for an instrument that is not TR"))
      ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
    // A record the controller could not read whole is not written.
    std::optional<std::vector<double>> record = tr->GetLongData(trace);
    if (!record) ThrowScpiError(scpi_errors::kSystemError, &leaf);
    y = std::move(*record);
    x = LongRecordX(instr->GetStart(trace), instr->GetStop(trace), y.size());
    yName = node->InstrName();
  } else {
    x = instr->GetXValues(trace);
    y = kind == TraceCsvKind::kData ? instr->GetFormattedData(trace) : instr->GetFormattedMemory(trace);
    // Y decides the row count; X is cut or zero-filled to match, which keeps x[i] in range below.
    if (!STX_VERIFY_MSG(x.size() == y.size(), "x.size() == y.size()")) x.resize(y.size());
  }
  std::string text = Heading(XLabel(mode), instr->GetTraceXUnit(trace)) + "," +
                     Heading(YLabel(yName, t), instr->GetTraceYUnit(trace)) + "\r\n";
  if (!UiUtil::IsSecured(2)) {
    // Masking is decided per column from its unit, so one axis can be hidden while the other stays
    // readable.
    const bool xHidden = UiUtil::IsSecured(instr->GetXDeltaUnitId(trace));
    const bool yHidden = UiUtil::IsSecured(instr->GetYUnitId(trace));
    for (size_t i = 0; i < y.size(); ++i)
      text += UiUtil::MaskText(xHidden, FormatCsvNumber(x[i]), 4, 4) + "," +
              UiUtil::MaskText(yHidden, FormatCsvNumber(y[i]), 4, 4) + "\r\n";
  }
  if (ReplaceFile(path, text) != 0) ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
}

}  // namespace MMEM
