#pragma once
// The measurement modes as data: one row per mode with everything that
// differs between them (names, counts, point limits, the DSP objects that
// serve it, its soft-key tree, its limit register, its offset range, its
// references), and
// one row per DSP object of the instance registry. Code that does the same
// thing for every mode loops over these rows instead of keeping arrays or
// switches of its own; a new per-mode fact becomes a new column here.
// Constant data; any thread.
#include <array>
#include <string_view>

#include "base/BrellConst.h"
#include "base/BrellGlobals.h"

namespace BrellModes {

// The DSP objects of the instance registry, numbered as their factory
// numbers them: the base object, which only forwards the board's DMA event,
// and the eight monitor objects of the measurement kinds (the transient
// mode has a narrow and a wide one).
enum class DspId : int { Base = 0, FP = 1, SP = 2, NTR = 3, WTR = 4, PN = 5, AM = 6, BB = 7, ZZ = 8 };
inline constexpr int kDspCount = 9;

struct DspTraits {
  DspId id;
  // "FP" ... "ZZ"; empty for the base object. The monitor thread of the
  // object is named after it ("PN monitor").
  const char* name;
  // The mode the object measures for; -1 for the base object.
  int mode;
  // The type of the sweep control that drives the object; -1 for the base
  // object.
  int sweepCtrl;
  // The start parameter (ms) that the sweep control passes on whatever
  // the instrument asks; -1 passes the instrument's.
  long long startParam;
  // The data buffer: points, doubles per point record (1, or 3 for the
  // records of FP and the narrow transient data) and planes (the two
  // channels of the noise modes, one after the other). Empty for the
  // objects that read nothing. The buffer holds the longest sweep of the
  // object: its points are the object's most points.
  int points;
  int recordDoubles;
  int planes;
  // The sub-mode of the instrument the object feeds: TR's wide band 0
  // (trace 0) and narrow band 1 (traces 1 to 3); 0 for the modes of one
  // object.
  int subMode;
};

// Indexed by DspId.
inline constexpr DspTraits kDsps[kDspCount] = {
    // id, name, mode, sweep control, start parameter, buffer points, record doubles, planes, sub-mode
    {DspId::Base, "", -1, -1, -1, 0, 1, 1, 0},
    {DspId::FP, "FP", inst_FP, 0, -1, 1001, 3, 1, 0},
    {DspId::SP, "SP", inst_SP, 2, 2000000, 1024, 1, 2, 0},
    {DspId::NTR, "NTR", inst_TR, 3, -1, 1564, 3, 1, 1},
    {DspId::WTR, "WTR", inst_TR, 4, -1, 1251, 1, 1, 0},
    {DspId::PN, "PN", inst_PN, 1, -1, 1601, 1, 2, 0},
    {DspId::AM, "AM", inst_AM, 5, -1, 1601, 1, 2, 0},
    {DspId::BB, "BB", inst_BB, 6, -1, 1601, 1, 2, 0},
    {DspId::ZZ, "ZZ", inst_ZZ, 7, 0, 0, 1, 1, 0},
};

// The x-axis offset range of the offset modes (PN, AM, BB), Hz; zero for
// the other modes.
struct OffsetRange {
  double lowest;
  double highest;
};

struct ModeTraits {
  inst_type type;
  // The mnemonic: SCPI nodes ("CALC:PN"), instrument names ("PN1") and the
  // soft-key tree's name.
  const char* name;
  // The mode's internal code ("ZZ" for USER): its limit register's word.
  const char* code;
  int channels;
  int traces;
  // The most points of a sweep (of TR: of its narrow band, the longer
  // one; the wide band's are its DSP object's), and the point count after
  // construction. Every point limit of a mode is derived from these and
  // from the buffers of kDsps.
  int maxPoints;
  int defaultPoints;
  // The DSP objects that serve the mode, the first dspCount of dsps.
  std::array<DspId, 2> dsps;
  int dspCount;
  // Root page of the mode's soft-key tree.
  int softkeyPage;
  // Offset of the mode's register from the first limit-mode register; the
  // mode's bit in the LIMit summary register is this plus one.
  int limitRegister;
  OffsetRange offsets;
  // The mode's name on screen (graph window label), on the status line and
  // on the soft keys that choose its window or make it the active
  // measurement.
  const char* screenName;
  const char* statusName;
  const char* keyLabel;
  // Where a preset places the markers: PN, AM and BB at 1 kHz offset, SP at
  // the start of its default sweep, TR just before the trigger, FP and
  // USER at 0.
  double markerX;
  // The mode measures against the external frequency references; every
  // other mode is switched to the internal ones while it is active.
  bool externalRefs;
  // The soft-key pages offer the automatic frequency control for the
  // mode's instrument (PN, SP, FP, AM). Not the rule whether a sweep runs
  // it, which the instrument keeps.
  bool afcKeys;
  // The Trace View pages fill the memory trace with a line Y = AX + B
  // (FP, TR).
  bool memoryLine;
  // The mode's single trace flags spurious points; its Trace View page
  // holds the Spurious page (PN, AM, BB).
  bool spurs;
};

// Indexed by inst_type.
inline constexpr ModeTraits kModes[inst_type_max] = {
    // type, name, code, channels, traces, max and default points, DSP objects, page, limit register, offsets,
    // screen, status and key names, marker position, external references, AFC keys, memory line, spurs
    {inst_FP, "FP", "FP", 1, 4, 1001, 201, {DspId::FP}, 1, 86, 2, {0, 0}, "Freq & Power", "Freq & Power",
     "Freq & Power", 0, false, true, true, false},
    {inst_PN, "PN", "PN", 1, 1, 1601, 517, {DspId::PN}, 1, 84, 0, {1, 100e6}, "Phase Noise", "Phase Noise",
     "Phase Noise", 1000, true, true, false, true},
    {inst_SP, "SP", "SP", 1, 1, 1024, 154, {DspId::SP}, 1, 85, 1, {0, 0}, "Spectrum", "Spectrum", "Spectrum Monitor",
     BrellConst::kSpStartFreqRec.preset, false, true, false, false},
    {inst_TR, "TR", "TR", 1, 4, 1564, 801, {DspId::NTR, DspId::WTR}, 2, 87, 3, {0, 0}, "Transient", "Transient",
     "Transient", -0.05, false, false, true, false},
    {inst_AM, "AM", "AM", 1, 1, 1601, 517, {DspId::AM}, 1, 88, 6, {1, 40e6}, "AM Noise", "AM Noise", "AM Noise", 1000,
     false, true, false, true},
    {inst_BB, "BB", "BB", 1, 1, 1601, 517, {DspId::BB}, 1, 89, 5, {1, 100e6}, "Baseband", "Baseband",
     "Baseband Noise", 1000, false, false, false, true},
    {inst_ZZ, "USER", "ZZ", 1, 8, 1601, 11, {DspId::ZZ}, 1, 90, 4, {0, 0}, "User", "?????????", "User", 0, false, false,
     false, false},
};

// The order in which the instrument presents its modes: its soft-key trees,
// its DSP objects, and the per-mode nodes of the SCPI tree are made in it.
inline constexpr std::array<inst_type, inst_type_max> kMenuOrder = {inst_PN, inst_SP, inst_FP, inst_TR,
                                                                    inst_AM, inst_BB, inst_ZZ};

// The registry's DSP objects in the order it makes them and starts their
// monitors: the base object, then the objects of each mode in menu order.
constexpr std::array<DspId, kDspCount> DspCreationOrder() {
  std::array<DspId, kDspCount> order{};
  int n = 0;
  order[n++] = DspId::Base;
  for (inst_type type : kMenuOrder)
    for (int i = 0; i < kModes[type].dspCount; ++i) order[n++] = kModes[type].dsps[i];
  return order;
}
inline constexpr std::array<DspId, kDspCount> kDspCreationOrder = DspCreationOrder();

// The row of a mode name ("TR"); null for a name of no mode.
constexpr const ModeTraits* FindMode(std::string_view name) {
  for (const ModeTraits& mode : kModes)
    if (name == mode.name) return &mode;
  return nullptr;
}

constexpr const DspTraits& Dsp(DspId id) { return kDsps[static_cast<int>(id)]; }

// The sweep-control types 0..7, one per monitor object.
inline constexpr int kSweepCtrlCount = 8;

// The DSP object a sweep control of that type drives; null for a type
// outside 0..7.
// The index in kDsps of that DSP object; -1 for a type outside 0..7. (The
// consistency check below uses indexes: pointer tests are not constant
// expressions in builds with the undefined-behaviour checks.)
constexpr int DspIndexOfSweepCtrl(int type) {
  for (int i = 0; i < kDspCount; ++i)
    if (kDsps[i].sweepCtrl >= 0 && kDsps[i].sweepCtrl == type) return i;
  return -1;
}

constexpr const DspTraits* DspOfSweepCtrl(int type) {
  const int i = DspIndexOfSweepCtrl(type);
  return i < 0 ? nullptr : &kDsps[i];
}

// The type of the sweep control an instrument of the mode makes: the one
// of its first DSP object.
constexpr int SweepCtrlType(inst_type type) { return Dsp(kModes[type].dsps[0]).sweepCtrl; }

// The DSP object that feeds a sub-mode of the mode (TR: 0 wide, 1
// narrow); any other sub-mode, and every sub-mode of a mode of one object,
// gives its first object.
constexpr const DspTraits& SubModeDsp(inst_type type, int sub) {
  const ModeTraits& mode = kModes[type];
  for (int i = 0; i < mode.dspCount; ++i)
    if (Dsp(mode.dsps[i]).subMode == sub) return Dsp(mode.dsps[i]);
  return Dsp(mode.dsps[0]);
}

// The most points of a sweep of the sub-mode: its DSP object's buffer, or
// the mode's most points when that object reads nothing (USER).
constexpr int SubModeMaxPoints(inst_type type, int sub) {
  const DspTraits& dsp = SubModeDsp(type, sub);
  return dsp.points > 0 ? dsp.points : kModes[type].maxPoints;
}

// Values per point of a sub-mode's raw data: its DSP object's records.
constexpr int SubModeRecordDoubles(inst_type type, int sub) { return SubModeDsp(type, sub).recordDoubles; }

// The status happening that a failed limit test of trace 0 of the mode
// posts; trace n adds n, and a pass adds 15 more. The modes' blocks of 30
// follow their limit registers.
constexpr int LimitFailHappening(inst_type type) { return 25182 + 30 * kModes[type].limitRegister; }

// The rows are consistent: each indexed by its own key, the soft-key pages
// ascending in menu order, one limit register per mode, every monitor
// object serving the mode that lists it, one sweep-control type per
// monitor object, a mode's most points the longest buffer of its objects
// (for those that read data), defaults inside the limits, one object per
// sub-mode, every name given, and every DSP object made exactly once.
constexpr bool ModePointsAgree(const ModeTraits& mode) {
  int longest = 0;
  for (int i = 0; i < mode.dspCount; ++i)
    if (Dsp(mode.dsps[i]).points > longest) longest = Dsp(mode.dsps[i]).points;
  if (longest != 0 && longest != mode.maxPoints) return false;
  return mode.defaultPoints >= 2 && mode.defaultPoints <= mode.maxPoints;
}

constexpr bool SubModesAgree(const ModeTraits& mode) {
  for (int i = 0; i < mode.dspCount; ++i)
    for (int j = i + 1; j < mode.dspCount; ++j)
      if (Dsp(mode.dsps[i]).subMode == Dsp(mode.dsps[j]).subMode) return false;
  return true;
}

constexpr bool NamesGiven(const ModeTraits& mode) {
  return mode.name && mode.code && mode.screenName && mode.statusName && mode.keyLabel && mode.keyLabel[0] != 0;
}

constexpr bool RowsAreConsistent() {
  bool limitUsed[inst_type_max] = {};
  for (int i = 0; i < inst_type_max; ++i) {
    const int reg = kModes[i].limitRegister;
    if (kModes[i].type != i || reg < 0 || reg >= inst_type_max || limitUsed[reg]) return false;
    limitUsed[reg] = true;
  }
  for (int i = 0; i < kDspCount; ++i)
    if (static_cast<int>(kDsps[i].id) != i) return false;
  for (size_t i = 1; i < kMenuOrder.size(); ++i)
    if (kModes[kMenuOrder[i]].softkeyPage <= kModes[kMenuOrder[i - 1]].softkeyPage) return false;
  for (const ModeTraits& mode : kModes) {
    for (int i = 0; i < mode.dspCount; ++i)
      if (Dsp(mode.dsps[i]).mode != mode.type) return false;
    if (!ModePointsAgree(mode) || !SubModesAgree(mode) || !NamesGiven(mode)) return false;
    // The spur list is built from the one trace of the one instrument.
    if (mode.spurs && (mode.channels != 1 || mode.traces != 1)) return false;
  }
  for (int type = 0; type < kSweepCtrlCount; ++type)
    if (DspIndexOfSweepCtrl(type) < 0 || kDsps[DspIndexOfSweepCtrl(type)].id == DspId::Base) return false;
  bool seen[kDspCount] = {};
  for (DspId id : kDspCreationOrder) {
    if (seen[static_cast<int>(id)]) return false;
    seen[static_cast<int>(id)] = true;
  }
  return true;
}
static_assert(RowsAreConsistent());

}  // namespace BrellModes
