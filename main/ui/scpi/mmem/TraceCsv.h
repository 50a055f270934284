#pragma once
// Trace data as CSV files: MMEMory:<mode><n>:TRACe<t>:STORe[:DATA] (the
// formatted trace), STORe:MEMory (its memory) and, in TR, STORe:long_data
// (the long record).
//
//   Offset Frequency (Hz),Tr1 (dBc/Hz)        X label (unit),Y label (unit)
//   +1.00000000000e+003,-1.20000000000e+002   one line per point
//
// Lines end in CR LF; numbers are "%+.11e" with (at least) three exponent
// digits. A value the security level hides is "****"; when every value is
// hidden the file holds the header alone.
//
// Thread: the UI thread (SCPI execution).
#include <string>
#include <vector>

#include "ScpiMgr/ScpiErrorTable.h"

class ScpiItem;

namespace MMEM {

enum class TraceCsvKind { kData, kMemory, kLongData };

inline constexpr int kTraceCsvErrors[] = {scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile,
                                          scpi_errors::kSaveFailed};

// The body of a trace store leaf: path is its value, already through the
// path rule of the file-name leaf base; only ".csv" names are taken.
void TraceCsvExporter(ScpiItem& leaf, std::string& path, TraceCsvKind kind);

// One number as the files write it: "+1.00000000000e+003".
std::string FormatCsvNumber(double value);
// The X values of a long record of count values from start to stop: the
// ends exact, a point that should be zero between ends of opposite signs
// exactly zero.
std::vector<double> LongRecordX(double start, double stop, size_t count);

}  // namespace MMEM
