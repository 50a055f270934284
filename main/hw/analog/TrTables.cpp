/*
 * Answers for the transient mode's fixed rates and IF values by table lookup, and builds its
 * division rows and time-span rows. Times are computed in whole 64-bit ticks and divided once at
 * the end, so long products pick up no rounding on the way. A fixed table gets its rows in the
 * constructor, and Select then only moves the current index. The flexible table owns one row and
 * rewrites it in two stages: Recompute derives resolution and ratio from the request, then Select
 * derives points and span from those. The row agrees with a new resolution only after both have
 * run.
 */
#include "hw/analog/TrTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "stx/assert.h"

namespace {

// One unit of 4 ns in the arithmetic below: 250e6 ticks a second, so a
// whole number of ticks divided by it is the nearest double to the time.
constexpr double kTicksPerSecond = 250e6;

// ---- range types ----------------------------------------------------------------------

struct RangeRow {
  // Basis of the usable bandwidth and of the half rates; type 0 gives 0.88 x 125e6 = 110e6 and a
  // half rate of 62.5e6.
  double decimatedRate;
  double sampleRate;
  int decimationCode;
};

// The clock of 125 MHz decimated by 4, then 16, then 8 per type.
constexpr std::array<RangeRow, kTrRangeTypes> kRanges = {{
    {125e6, 80e6, 3},
    {31.25e6, 25.6e6, 2},
    {1953125, 1.6e6, 0},
    {244140.625, 200e3, 0},
    {30517.578125, 25e3, 0},
    {3814.697265625, 3125, 0},
}};

const RangeRow& Range(int type) {
  if (!STX_VERIFY_MSG(type >= 0 && type < kTrRangeTypes, "TR range type outside the range table")) return kRanges[0];
  return kRanges[static_cast<size_t>(type)];
}

// Below this frequency the low ranges take their lower IF.
constexpr double kLowIfBelow = 3e7;

// ---- the fixed tables ---------------------------------------------------------------

using RowDef = CTranTableBase::RowData;

// The wide table and the 25.6 MHz table (type 1, 8 ns): 1 to 10 s in the
// steps 1, 2, 5 per decade, 1251 points up to 0.5 ms, 1001 up to 50 ms,
// 801 above.
constexpr RowDef kType1Rows[] = {
    {32, 1, 1251},        {64, 2, 1251},         {128, 5, 1251},        {256, 10, 1251},       {256, 20, 1251},
    {256, 50, 1251},      {256, 125, 1001},      {256, 250, 1001},      {256, 625, 1001},      {256, 1250, 1001},
    {256, 2500, 1001},    {256, 6250, 1001},     {256, 15625, 801},     {256, 31250, 801},     {256, 78125, 801},
    {256, 156250, 801},   {256, 312500, 801},    {256, 781250, 801},    {256, 1562500, 801},
};

// The 80 MHz table (type 0, 4 ns): the same spans at twice the ratios.
constexpr RowDef k80MRows[] = {
    {64, 2, 1251},        {128, 4, 1251},        {256, 10, 1251},       {256, 20, 1251},       {256, 40, 1251},
    {256, 100, 1251},     {256, 250, 1001},      {256, 500, 1001},      {256, 1250, 1001},     {256, 2500, 1001},
    {256, 5000, 1001},    {256, 12500, 1001},    {256, 31250, 801},     {256, 62500, 801},     {256, 156250, 801},
    {256, 312500, 801},   {256, 625000, 801},    {256, 1562500, 801},   {256, 3125000, 801},
};

// The low ranges: the points give about the nominal span at ratio 1, and
// the ratios go on in the steps 1, 2, 5 (a step of 2 doubles the points
// of the 1.6 MHz table instead). The block length follows the ratio: 32
// up to 2, 64 up to 5, 128 up to 10, 256 above.
constexpr RowDef k1M6Rows[] = {
    {32, 1, 783},       {32, 1, 1564},      {64, 5, 783},       {128, 10, 783},     {128, 10, 1564},
    {256, 50, 783},     {256, 100, 783},    {256, 100, 1564},   {256, 500, 783},    {256, 1000, 783},
    {256, 1000, 1564},  {256, 5000, 783},   {256, 10000, 783},  {256, 10000, 1564}, {256, 50000, 783},
    {256, 100000, 783},
};

// The nominal spans are met only nearly: at type 8 a sample is 256 ticks, so ratio 1 with 978
// points gives 256 x 977 = 250112 ticks, or 1.000448 ms.
constexpr RowDef k200KRows[] = {
    {32, 1, 978},     {32, 2, 978},     {64, 5, 978},      {128, 10, 978},    {256, 20, 978},
    {256, 50, 978},   {256, 100, 978},  {256, 200, 978},   {256, 500, 978},   {256, 1000, 978},
    {256, 2000, 978}, {256, 5000, 978}, {256, 10000, 978},
};

// The last row trades points for ratio: 1250 x 977 = 1221250 base intervals, close to the 1221000
// that ratio 1000 with 1222 points would give, so the span stays near 10 s.
constexpr RowDef k25KRows[] = {
    {32, 1, 1222},   {32, 2, 1222},   {64, 5, 1222},    {128, 10, 1222},  {256, 20, 1222},
    {256, 50, 1222}, {256, 100, 1222}, {256, 200, 1222}, {256, 500, 1222}, {256, 1250, 978},
};

constexpr RowDef k3K125Rows[] = {
    {32, 1, 1527}, {32, 2, 1527}, {64, 5, 1527}, {128, 10, 1527}, {256, 20, 1527}, {256, 50, 1527}, {256, 125, 1222},
};

struct FixedTable {
  // The exponent of the base sample interval, not the narrow range type: range type 2 sits at
  // index 3 with exponent 5, which is 32 ticks or 128 ns.
  int type;
  std::span<const RowDef> rows;
};

// Indexed by table type: the wide table, then the narrow range types.
constexpr std::array<FixedTable, kFixedTranTables> kFixedTables = {{
    {1, kType1Rows},
    {0, k80MRows},
    {1, kType1Rows},
    {5, k1M6Rows},
    {8, k200KRows},
    {11, k25KRows},
    {14, k3K125Rows},
}};

// The settling time of a type in ticks.
std::int64_t SettleTicks(int type) {
  // Kept in ticks so that ExtraCount can stay in integers; 2500 ticks are 10 us.
  if (type <= 4) return 2500;
  if (type <= 7) return 25000;
  if (type <= 10) return 250000;
  if (type <= 13) return 2000000;
  return 16000000;
}

// The clamp keeps the shift defined for any argument; a negative type counts as one tick per
// sample.
std::int64_t TicksPerSample(int type) { return std::int64_t{1} << std::clamp(type, 0, 30); }

}  // namespace

// ---- range types --------------------------------------------------------------------------

double TrDecimatedRate(int type) { return Range(type).decimatedRate; }
double TrSampleRate(int type) { return Range(type).sampleRate; }
double TrRangeValue(int type) { return 0.88 * Range(type).decimatedRate; }
double TrHalfRate(int type) { return 0.5 * Range(type).decimatedRate; }
// Scales by a power of two, so type 0 with k = 3 gives 62.5e6 / 8 = 7.8125e6.
double TrHalfRateAtK(int type, int k) { return std::ldexp(TrHalfRate(type), -k); }
int TrDecimationCode(int type) { return Range(type).decimationCode; }

double TrIfFrequency(int type, double x) {
  if (!STX_VERIFY_MSG(type >= 0 && type < kTrRangeTypes, "TR range type outside the range table")) type = 0;
  if (type == 0) return 54.6875e6;
  if (type == 1) return 27.34375e6;
  // Exactly 30 MHz already takes the higher IF. TrIfGridOrigin switches at the same constant, so
  // the IF and its grid origin change together; types 0 and 1 ignore x.
  return x < kLowIfBelow ? 1953125 : 4394531.25;
}

double TrIfGridOrigin(int type, double x) {
  if (!STX_VERIFY_MSG(type >= 0 && type < kTrRangeTypes, "TR range type outside the range table")) type = 0;
  if (type == 0) return 62.5e6;
  if (type == 1) return 31.25e6;
  return x < kLowIfBelow ? 1953125 : 3906250;
}

// ---- CWtrDivTable ---------------------------------------------------------------------------

CWtrDivTable::CWtrDivTable() {
  static constexpr int kDivisions[kRows] = {4, 8, 16, 24, 32, 40, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192};
  // Upper is three times lower in each row, and neighbouring rows overlap: N = 4 covers 50 to 150
  // MHz and N = 8 covers 100 to 300 MHz. The band flag turns on from N = 48, which covers 600 MHz
  // to 1.8 GHz.
  for (int n : kDivisions) m_rows.push_back(Row{n * 37.5e6, n * 12.5e6, n >= 48 ? 1 : 0, n});
}

const CWtrDivTable::Row& CWtrDivTable::GetRow(int index) const {
  // An index outside the table gives the nearest end row. The limit in m_last is not applied here,
  // so a caller that must respect it has to check GetLastRow.
  return m_rows.at(static_cast<size_t>(std::clamp(index, 0, kRows - 1)));
}

void CWtrDivTable::LimitToFrequency(double f) {
  // Starts again from the full table, so a later, higher limit can widen the range. For f = 2e9
  // the loop passes N = 48 (1.8e9) and stops at row 7, N = 64 (2.4e9).
  m_last = kRows - 1;
  for (int i = 0; i < kRows; ++i) {
    if (m_rows[static_cast<size_t>(i)].upper >= f) {
      m_last = i;
      break;
    }
  }
}

// ---- CTranTableBase --------------------------------------------------------------------------

double CTranTableBase::SampleInterval(int type) { return static_cast<double>(TicksPerSample(type)) / kTicksPerSecond; }

int CTranTableBase::ExtraCount(int type, int ratio, int points) {
  // ceil(settle / (ticks x ratio) + 3 m / 20) in integers.
  const std::int64_t d = TicksPerSample(type) * std::max(ratio, 1);
  // The share that grows with the points stops at 2000 points, i.e. at 300 extra samples.
  const std::int64_t m = std::min(std::max(points, 0), 2000);
  // Both terms are brought to the denominator 20 d, which keeps the rounding up exact. Type 1,
  // ratio 1, 1251 points: d = 2, (50000 + 7506) / 40 = 1437.65, rounded up to 1438, plus one gives
  // 1439.
  const std::int64_t num = 20 * SettleTicks(type) + 3 * m * d;
  const std::int64_t den = 20 * d;
  return static_cast<int>((num + den - 1) / den) + 1;
}

AnaHw::TrTableRow CTranTableBase::MakeRow(int type, int blockLength, int ratio, int points) {
  AnaHw::TrTableRow row{};
  // The 64-bit factor comes first so that the whole product is 64 bits wide: the 10 s row of type
  // 1 has 2 x 1562500 x 800 = 2.5e9 ticks, too many for a signed 32-bit value.
  row.span = static_cast<double>(TicksPerSample(type) * ratio * (points - 1)) / kTicksPerSecond;
  row.blockLength = blockLength;
  row.ratio = ratio;
  row.points = points;
  row.extra = ExtraCount(type, ratio, points);
  row.extra2 = row.extra;
  return row;
}

CTranTableBase::CTranTableBase(int type, std::span<const RowData> rows) : m_type(type) {
  // Each row is computed into the table's own storage, so the row data need not outlive the
  // constructor. Select relies on the rows being in ascending order of span.
  for (const RowData& r : rows) m_rows.push_back(MakeRow(type, r.blockLength, r.ratio, r.points));
}

int CTranTableBase::Select(double span) {
  const int n = static_cast<int>(m_rows.size());
  if (n == 0) return 0;
  // Preset to the last row, which stands when no gap in the loop settles the choice, as for a span
  // beyond the table.
  m_current = n - 1;
  if (span <= m_rows[0].span) {
    m_current = 0;
  } else {
    for (int i = 0; i + 1 < n; ++i) {
      const double below = span - m_rows[static_cast<size_t>(i)].span;
      const double above = m_rows[static_cast<size_t>(i) + 1].span - span;
      // Below turns negative once the span lies under row i, so the row just above is accepted on
      // the next pass. With wide rows of 10, 20, 50 and 100 us, 30 us stays at 20 us (10 below, 20
      // above), while 40 us fails there and settles on 50 us.
      if (above > below) {
        m_current = i;
        break;
      }
    }
  }
  return m_current;
}

const AnaHw::TrTableRow& CTranTableBase::GetCurrentRow() const {
  // Before the first Select this is row 0; on a table without rows the checked access throws.
  return m_rows.at(static_cast<size_t>(m_current));
}

double CTranTableBase::GetSpan() const { return GetCurrentRow().span; }
int CTranTableBase::GetPoints() const { return GetCurrentRow().points; }

std::span<const CTranTableBase::RowData> FixedTranTableRows(int tableType) {
  if (tableType < 0 || tableType >= kFixedTranTables) return {};
  return kFixedTables[static_cast<size_t>(tableType)].rows;
}

int FixedTranTableType(int tableType) {
  if (tableType < 0 || tableType >= kFixedTranTables) return -1;
  return kFixedTables[static_cast<size_t>(tableType)].type;
}

std::unique_ptr<CTranTableBase> CreateFixedTranTable(int tableType) {
  if (!STX_VERIFY_MSG(tableType >= 0 && tableType < kFixedTranTables, "fixed transient table type outside the tables"))
    return nullptr;
  const FixedTable& table = kFixedTables[static_cast<size_t>(tableType)];
  return std::make_unique<CTranTableBase>(table.type, table.rows);
}

// ---- CFlexTranTable -----------------------------------------------------------------------------

CFlexTranTable::CFlexTranTable() : CTranTableBase(1) {
  // The starting row is 2 x 12500 x 1000 ticks, a span of 0.1 s at a resolution of 100 us, so the
  // members below match it without a Recompute.
  m_rows.push_back(MakeRow(1, 256, 12500, kMinPoints));
  m_resolution = SampleInterval(1) * 12500;
  m_request = m_resolution;
  m_points = kMinPoints;
  m_span = m_rows[0].span;
}

// Types 0 and 1 therefore share a limit of 8 ns; it is the same base interval that Recompute uses.
double CFlexTranTable::GetResolutionLimit() const { return SampleInterval(m_type) * (m_type == 0 ? 2 : 1); }

void CFlexTranTable::SetType(int type) {
  m_type = std::clamp(type, 0, kMaxType);
  // Recompute has to come first, because Select divides the span by the new resolution and reads
  // the new ratio. The raw request is kept, so a coarse type that rounds it does not spoil it for
  // a later finer type.
  Recompute();
  Select(m_span);
}

void CFlexTranTable::SetFixedPoints(bool on) {
  m_fixedPoints = on;
  Recompute();
  Select(m_span);
}

void CFlexTranTable::SetResolution(double seconds) {
  m_request = seconds;
  // The row's points and span still belong to the old resolution until Select is called, though
  // GetSpan already uses the new one.
  Recompute();
}

void CFlexTranTable::SetBlockLength(int n) {
  int length = 256;
  if (n < 48)
    length = 32;
  else if (n < 96)
    length = 64;
  else if (n < 192)
    length = 128;
  m_rows[0].blockLength = length;
}

// The ratio o of base intervals: the nearest to the request (fixed
// points, at most what the longest span allows) or the largest below it.
void CFlexTranTable::Recompute() {
  // Type 0 counts in pairs of samples, which makes its ratio even.
  const int step = m_type == 0 ? 2 : 1;
  const std::int64_t baseTicks = TicksPerSample(m_type) * step;
  const double base = static_cast<double>(baseTicks) / kTicksPerSecond;
  const double request = std::max(m_request, base);
  const double limit = kMaxSpan / (kMaxPoints - 1);
  std::int64_t o = 1;
  if (m_fixedPoints) {
    // Rounding up lets the longest span still be reached when the 0.1 s limit is no multiple of
    // the base: type 14 allows 1526 intervals of 65.536 us, slightly over 0.1 s. The small
    // subtraction stops a rounding error from adding an interval.
    const auto most = static_cast<std::int64_t>(std::ceil(limit / base - 1e-9));
    o = std::clamp<std::int64_t>(std::llround(request / base), 1, std::max<std::int64_t>(most, 1));
    m_resolution = static_cast<double>(baseTicks * o) / kTicksPerSecond;
  } else {
    const double r = std::min(request, limit);
    // The record must not be coarser than the requested resolution, hence the floor. For 22 ns at
    // type 1 the ratio is 2 (16 ns) and the resolution stays 22 ns, whereas fixed points would
    // round to ratio 3 and a resolution of 24 ns.
    o = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(r / base + 1e-9)), 1);
    m_resolution = r;
  }
  m_rows[0].ratio = static_cast<std::int32_t>(o * step);
  UpdateExtra();
}

void CFlexTranTable::UpdateExtra() {
  AnaHw::TrTableRow& row = m_rows[0];
  // Depends on both ratio and points, so it is run after either changes.
  row.extra = ExtraCount(m_type, row.ratio, row.points);
  row.extra2 = row.extra;
}

int CFlexTranTable::Select(double span) {
  const double res = m_resolution;
  // The clamped span is what m_span keeps, so a later change of type starts from it and not from
  // the span first asked for.
  const double s = std::clamp(span, res * (kMinPoints - 1), res * (kMaxPoints - 1));
  m_span = s;
  m_points = static_cast<int>(std::clamp<long long>(std::llround(s / res) + 1, kMinPoints, kMaxPoints));
  AnaHw::TrTableRow& row = m_rows[0];
  if (m_fixedPoints) {
    row.points = m_points;
    row.span = res * (m_points - 1);
  } else {
    const std::int64_t ticks = TicksPerSample(m_type) * row.ratio;
    const double interval = static_cast<double>(ticks) / kTicksPerSecond;
    // The record is rounded up to cover the span. At 22 ns resolution and ratio 2, 25 us gives
    // 1137 points in effect but 1564 record points, since 25000 / 16 = 1562.5 rounds up to 1563
    // intervals.
    row.points = static_cast<std::int32_t>(std::ceil(s / interval - 1e-9)) + 1;
    row.span = static_cast<double>(ticks * (row.points - 1)) / kTicksPerSecond;
  }
  UpdateExtra();
  m_current = 0;
  return 0;
}

// The span of the points in effect, which without fixed points can differ from the row's: 1136 x
// 22 ns = 24.992 us against a record of 25.008 us.
double CFlexTranTable::GetSpan() const { return (m_points - 1) * m_resolution; }
