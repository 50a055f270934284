/*
 * Answers questions about a measurement mode from its row in kModes, so the numbers live in one
 * table. The count getters go through Field, which checks the type before indexing. The range
 * records and offset lists are derived from the offset ranges of the PN, AM and BB rows, using
 * shared presets and one step size.
 */
#include "base/BrellConst.h"

#include <algorithm>

#include "base/BrellModes.h"
#include "base/brell_ver.h"
#include "stx/assert.h"

namespace BrellConst {
namespace {

using BrellModes::kModes;
using BrellModes::ModeTraits;
using BrellModes::OffsetRange;

// The member pointer picks the column, so the four count getters share one range check; a bad type
// yields 0 before the table is indexed.
int Field(int type, int ModeTraits::*field) {
  if (!STX_VERIFY_MSG(type >= 0 && type < inst_type_max, "count asked of a mode type outside 0..6")) return 0;
  return kModes[type].*field;
}

constexpr double kStep = 0.1;
constexpr double kPresetStart = 1e3;
constexpr double kPresetStop = 10e6;
constexpr const OffsetRange& kPn = kModes[inst_PN].offsets;
constexpr const OffsetRange& kAm = kModes[inst_AM].offsets;
constexpr const OffsetRange& kBb = kModes[inst_BB].offsets;

// The start edge ends one step short of the top, which leaves room for a stop edge above it: a
// highest offset of 40e6 would give a maximum of 39999999.9.
RangeRec& Left(const OffsetRange& r, RangeRec& rec) {
  return rec = {kPresetStart, r.lowest, r.highest - kStep, 0};
}
RangeRec& Right(const OffsetRange& r, RangeRec& rec) {
  return rec = {kPresetStop, r.lowest + kStep, r.highest, 0};
}
// The band preset follows from the two edge presets, 10e6 - 1e3 = 9999000 Hz, and its minimum is
// the same step that Left and Right hold back.
RangeRec& Band(const OffsetRange& r, RangeRec& rec) {
  return rec = {kPresetStop - kPresetStart, kStep, r.highest - r.lowest, 0};
}

const std::vector<double> kStartBase = {1, 10, 100, 1000};
const std::vector<double> kStopBase = {100e3, 1e6, 5e6, 10e6, 20e6, 40e6, 100e6};

// Keeps the ascending order of the base list: a floor of 10 gives 10, 100, 1000, and a floor above
// 1000 gives an empty list.
std::vector<double> AtLeast(double floor) {
  std::vector<double> out;
  std::copy_if(kStartBase.begin(), kStartBase.end(), std::back_inserter(out), [&](double v) { return v >= floor; });
  return out;
}

std::vector<double> AtMost(double ceiling) {
  std::vector<double> out;
  std::copy_if(kStopBase.begin(), kStopBase.end(), std::back_inserter(out), [&](double v) { return v <= ceiling; });
  return out;
}

}  // namespace

const char* InstTypeStr(int type) {
  if (!STX_VERIFY_MSG(0 <= type && type < inst_type_max, "name asked of a mode type outside 0..6")) return nullptr;
  return kModes[type].name;
}

int GetMaxNumOfChan(int type) { return Field(type, &ModeTraits::channels); }
int TraceCount(int type) { return Field(type, &ModeTraits::traces); }
int MaxPoints(int type) { return Field(type, &ModeTraits::maxPoints); }
int DefaultPoints(int type) { return Field(type, &ModeTraits::defaultPoints); }

int MaxTraceCount() {
  int n = 0;
  for (const ModeTraits& mode : kModes) n = std::max(n, mode.traces);
  return n;
}

double MaxSpFrequency() { return brell_ver_is_model_rev_b() ? 125e6 : 50e6; }

RangeRec& GetPnLeftLimits(RangeRec& rec) { return Left(kPn, rec); }
RangeRec& GetPnRightLimits(RangeRec& rec) { return Right(kPn, rec); }
RangeRec& GetPnBandLimits(RangeRec& rec) { return Band(kPn, rec); }
RangeRec& GetAmLeftLimits(RangeRec& rec) { return Left(kAm, rec); }
RangeRec& GetAmRightLimits(RangeRec& rec) { return Right(kAm, rec); }
RangeRec& GetAmBandLimits(RangeRec& rec) { return Band(kAm, rec); }
RangeRec& GetBbLeftLimits(RangeRec& rec) { return Left(kBb, rec); }
RangeRec& GetBbRightLimits(RangeRec& rec) { return Right(kBb, rec); }
RangeRec& GetBbBandLimits(RangeRec& rec) { return Band(kBb, rec); }

std::vector<double> GetStartOffsetList() { return AtLeast(kPn.lowest); }
// The floor is fixed at 10 Hz, whatever the lowest offset of the PN row is.
std::vector<double> GetStartOffsetList10() { return AtLeast(10); }
std::vector<double> GetStopOffsetList() { return AtMost(kPn.highest); }
std::vector<double> GetAmStartOffsetList() { return AtLeast(kAm.lowest); }
std::vector<double> GetAmStartOffsetList10() { return AtLeast(10); }
std::vector<double> GetAmStopOffsetList() { return AtMost(kAm.highest); }

}  // namespace BrellConst
