#pragma once
// The decimated sample streams of the transient (TR) mode as data.
//
//  - Range-type functions: the six narrow ranges (0 80M, 1 25.6M, 2 1.6M,
//    3 200K, 4 25K, 5 3.125K) with their rates and IF frequencies. The
//    sample clock is 125 MHz; a type outside 0..5 is a broken invariant
//    ("0") and the functions answer for type 0.
//  - CWtrDivTable: the 16 division rows of the wide sub-mode.
//  - CTranTableBase: a transfer table that maps a requested time span onto
//    a row (span, block length, decimation ratio, points, extra samples).
//    The seven fixed tables are instances of it over row data
//    (CreateFixedTranTable); CFlexTranTable is the variable one-row table
//    of the advanced time axis.
//
// A table's "type" is the exponent of its base sample interval,
// 2^type x 4 ns. Every row's span is ratio x (points - 1) x 2^type x 4 ns
// and its extra sample count ceil(settle / (2^type x 4 ns x ratio) +
// 0.15 x min(points, 2000)) + 1, settle being 10 us for types up to 4,
// 100 us up to 7, 1 ms up to 10, 8 ms up to 13, 64 ms above.
//
// Plain value objects; the UI thread.
#include <memory>
#include <span>
#include <vector>

#include "hw/analog/MeasCtrlTypes.h"

// ---- narrow range types ----------------------------------------------------------------

inline constexpr int kTrRangeTypes = 6;

// The decimated rate of the range type, Hz.
double TrDecimatedRate(int type);
// The width of the range, Hz: 80e6, 25.6e6, 1.6e6, 200e3, 25e3, 3125.
double TrSampleRate(int type);
// The usable bandwidth: 0.88 x the decimated rate.
double TrRangeValue(int type);
// Half the decimated rate, and that divided by 2^k.
double TrHalfRate(int type);
double TrHalfRateAtK(int type, int k);
// The IF frequency and the IF grid origin at the frequency x: the low
// ranges (2 to 5) change them at 30 MHz.
double TrIfFrequency(int type, double x);
double TrIfGridOrigin(int type, double x);
// The DSP's decimation code: 3, 2, 0, 0, 0, 0.
int TrDecimationCode(int type);

// ---- the wide division table -----------------------------------------------------------

class CWtrDivTable {
 public:
  struct Row {
    double upper;  // Hz
    double lower;  // Hz
    int bandFlag;
    int division;  // N
  };
  static constexpr int kRows = 16;

  CWtrDivTable();
  virtual ~CWtrDivTable() = default;

  const Row& GetRow(int index) const;
  // The index of the last row in use (15 unless limited).
  int GetLastRow() const { return m_last; }
  // Uses the rows up to the first whose upper frequency reaches f (all of
  // them when none does).
  void LimitToFrequency(double f);

 private:
  std::vector<Row> m_rows;
  int m_last = kRows - 1;
};

// ---- transfer tables -------------------------------------------------------------------

class CTranTableBase {
 public:
  // What a fixed row is made of; its span and extra counts follow.
  struct RowData {
    int blockLength;
    int ratio;
    int points;
  };

  // The row of those values with its span and extra counts.
  static AnaHw::TrTableRow MakeRow(int type, int blockLength, int ratio, int points);
  // 2^type x 4 ns.
  static double SampleInterval(int type);
  static int ExtraCount(int type, int ratio, int points);

  CTranTableBase(int type, std::span<const RowData> rows);
  virtual ~CTranTableBase() = default;
  CTranTableBase(const CTranTableBase&) = delete;
  CTranTableBase& operator=(const CTranTableBase&) = delete;

  // The row nearest to the span becomes current: row 0 for a span up to
  // its own; otherwise the first row i whose successor lies farther above
  // the span than row i below it (a tie goes to the higher row); the last
  // row when none. Returns its index.
  virtual int Select(double span);
  // Span and points of the current row.
  virtual double GetSpan() const;
  virtual int GetPoints() const;

  int GetType() const { return m_type; }
  int GetCurrentIndex() const { return m_current; }
  const AnaHw::TrTableRow& GetCurrentRow() const;
  const std::vector<AnaHw::TrTableRow>& GetRows() const { return m_rows; }

 protected:
  explicit CTranTableBase(int type) : m_type(type) {}

  std::vector<AnaHw::TrTableRow> m_rows;
  int m_type;
  int m_current = 0;
};

// Table types of CreateFixedTranTable: 0 the wide table, 1 to 6 the
// narrow tables of range types 0 to 5.
inline constexpr int kFixedTranTables = 7;
// The fixed table of that type; another type is a broken invariant ("0")
// and gives null.
std::unique_ptr<CTranTableBase> CreateFixedTranTable(int tableType);
// The row data of a fixed table (empty for another type).
std::span<const CTranTableBase::RowData> FixedTranTableRows(int tableType);
// The type (exponent) of a fixed table; -1 for another table type.
int FixedTranTableType(int tableType);

// The variable table of the advanced time axis: one row whose sample
// interval is a multiple of the base interval of its type, with 1001 to
// 10001 points in effect. With fixed points (the default) the record has
// the points in effect; without, the record keeps the decimated rate and
// the points in effect thin it out at the requested resolution.
class CFlexTranTable final : public CTranTableBase {
 public:
  static constexpr int kMinPoints = 1001;
  static constexpr int kMaxPoints = 10001;
  static constexpr int kMaxType = 14;
  static constexpr double kMaxSpan = 1000;

  CFlexTranTable();

  // The type clamped into 0..14; recomputes at the requested resolution
  // and selects the current span again.
  void SetType(int type);
  void SetFixedPoints(bool on);
  bool GetFixedPoints() const { return m_fixedPoints; }
  // Recomputes with the requested resolution (s); no selection.
  void SetResolution(double seconds);
  // 32 below 48, 64 below 96, 128 below 192, else 256.
  void SetBlockLength(int n);
  int GetBlockLength() const { return m_rows[0].blockLength; }
  // The time between two points in effect, and the base sample interval
  // of the type (doubled for type 0).
  double GetResolution() const { return m_resolution; }
  double GetResolutionLimit() const;

  // The span clamped into 1000 .. 10000 points in effect.
  int Select(double span) override;
  double GetSpan() const override;
  int GetPoints() const override { return m_points; }

 private:
  void Recompute();
  void UpdateExtra();

  bool m_fixedPoints = true;
  double m_request;
  double m_resolution;
  int m_points = kMinPoints;
  double m_span;
};
