#pragma once
// Limit lines and spur-threshold tables from CSV files:
// MMEMory:<mode><n>:TRACe<t>:LOAD:LIMit:UPPer and :LOWer (every mode),
// MMEMory:<mode><n>:TRACe<t>:LOAD:SPURious:THReshold (PN, AM, BB).
//
// Both read the file as one flat sequence of numbers (CsvFilter: "#"
// comment lines, fields across lines): four per limit segment (x1, y1, x2,
// y2), at most 100 segments; three per threshold entry (start X, minimum,
// maximum), at most 20 entries. Reading stops at the maximum; an
// incomplete last segment or entry is dropped; fewer than one complete one
// is error 70. A field read that is not a finite number (text, an empty
// field, "nan", "inf", 1e999) is error 70 too: such a file is no table,
// and taking it as zeros would test against a line nobody drew. Nothing
// reaches the trace before the whole file has been read and counted, so a
// failed import keeps the old line or table. Only a regular file is read.
//
// Thread: the UI thread (SCPI execution).
#include <string>
#include <vector>

#include "ScpiMgr/ScpiErrorTable.h"

class ScpiItem;

namespace MMEM {

inline constexpr int kImportErrors[] = {scpi_errors::kFileNameError, scpi_errors::kFileNameNotFound,
                                        scpi_errors::kFailedToReadFile};

// The numbers of a table: up to perEntry * maxEntries, cut to whole
// entries. False (values empty) when the file cannot be opened, is not a
// regular file, holds a field that is not a finite number before the
// maximum, or holds no whole entry.
bool ReadCsvTable(std::vector<double>& values, const std::string& path, int perEntry, int maxEntries);
bool ReadLimitLineCsv(std::vector<double>& values, const std::string& path);

// Where an import puts what it read: the trace's record.
class ITableTarget {
 public:
  virtual void Replace(const std::vector<double>& values) = 0;

 protected:
  ~ITableTarget() = default;
};

// The name (already through the leaf base's path rule) must end in ".csv"
// (-257) and exist (-256); the reading (70), then the target takes the
// whole table.
void ImportCsvTable(ScpiItem& leaf, std::string& path, int perEntry, int maxEntries, ITableTarget& target);

// The applies of the leaves: the instrument of the mode node above the
// leaf, the trace of its TRACe ancestor.
void LimitLineCsvImporter(ScpiItem& leaf, std::string& path, bool upper);
void SpurThresholdCsvImporter(ScpiItem& leaf, std::string& path);

}  // namespace MMEM
