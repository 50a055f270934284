// The data arrays of CALCulate: per trace (TRACe<t>:DATA: formatted,
// unformatted and hold data and memory, the parameter branch and spur flags
// of the noise modes, the raw data and X axis of a USER trace) and per
// measurement (<mode>:DATA, TR's NARRow:DATA and WIDE:DATA: raw data, X
// values, carrier and tester values).
//
// Each array is one row of a table: which modes have it, its texts and
// flags, and the two instrument operations that move its values. The
// element count follows the mode's point count through a size variable.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiTables.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrOffset.h"
#include "instr/InstrZZ.h"
#include "instr/chain/ProcChain.h"
#include "ui/scpi/SizeVarNames.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"

namespace BrellCalc {
namespace {

using Values = std::vector<double>;
using ArrayApply = void (*)(CInstrBase&, int trace, const Values&);
using ArrayUpdate = void (*)(CInstrBase&, int trace, Values&);

constexpr unsigned Bit(inst_type type) { return 1u << type; }
constexpr unsigned kAllModes = (1u << inst_type_max) - 1;
constexpr unsigned kNoiseModes = Bit(inst_PN) | Bit(inst_AM) | Bit(inst_BB);

struct ArrayRow {
  const char* name;
  unsigned modes;
  const char* help;
  int priority;
  bool dataArray;  // written with a save of state and data
  bool hidden;
  ArrayApply apply;  // null: query only
  ArrayUpdate update;
};

BrellInstr::COffsetInstr& Noise(CInstrBase& instr) { return dynamic_cast<BrellInstr::COffsetInstr&>(instr); }

// Sizes values to the trace's points for the operations that fill a
// vector in place.
Values& Fit(CInstrBase& instr, int trace, Values& values) {
  values.resize(static_cast<size_t>(std::max(instr.GetPoints(trace), 0)));
  return values;
}
void Copy(const Values& from, Values& to) { to.assign(from.begin(), from.end()); }
void RequirePoints(CInstrBase& instr, int trace, const Values& values) {
  RequireCount(values.size(), instr.GetPoints(trace));
}

// ---- the trace arrays --------------------------------------------------------------------------

void SetFData(CInstrBase& i, int t, const Values& v) { RequirePoints(i, t, v), i.SetFormattedData(t, v); }
void GetFData(CInstrBase& i, int t, Values& v) { Copy(i.GetFormattedData(t), v); }
void SetFMemory(CInstrBase& i, int t, const Values& v) { RequirePoints(i, t, v), i.SetFormattedMemory(t, v); }
void GetFMemory(CInstrBase& i, int t, Values& v) { Copy(i.GetFormattedMemory(t), v); }
void SetUData(CInstrBase& i, int t, const Values& v) { RequirePoints(i, t, v), i.SetUnformattedData(t, v); }
void GetUData(CInstrBase& i, int t, Values& v) { i.GetUnformattedData(t, Fit(i, t, v)); }
void SetUMemory(CInstrBase& i, int t, const Values& v) { RequirePoints(i, t, v), i.SetUnformattedMemory(t, v); }
void GetUMemory(CInstrBase& i, int t, Values& v) { i.GetUnformattedMemory(t, Fit(i, t, v)); }
void SetHData(CInstrBase& i, int t, const Values& v) { RequirePoints(i, t, v), i.SetHoldData(t, v); }
void GetHData(CInstrBase& i, int t, Values& v) { i.GetHoldData(t, Fit(i, t, v)); }
void SetPData(CInstrBase& i, int t, const Values& v) {
  RequirePoints(i, t, v), Noise(i).NoiseChain().SetParamUnfData(t, v);
}
void GetPData(CInstrBase& i, int t, Values& v) { Copy(Noise(i).NoiseChain().GetParamUnfData(t), v); }
void SetPMemory(CInstrBase& i, int t, const Values& v) {
  RequirePoints(i, t, v), Noise(i).NoiseChain().SetParamUnfMemo(t, v);
}
void GetPMemory(CInstrBase& i, int t, Values& v) { Copy(Noise(i).NoiseChain().GetParamUnfMemo(t), v); }
void GetSData(CInstrBase& i, int t, Values& v) { Copy(Noise(i).GetDataSpurCopy(t), v); }
void GetSMemory(CInstrBase& i, int t, Values& v) { Copy(Noise(i).GetMemorySpurCopy(t), v); }
void SetUserRaw(CInstrBase& i, int t, const Values& v) { RequirePoints(i, t, v), i.SetRawData(v, t); }
void GetUserRaw(CInstrBase& i, int t, Values& v) { Copy(i.GetRawData(t), v); }

constexpr ArrayRow kTraceArrays[] = {
    {"FDATa", kAllModes, "Set/Get formatted trace data", 0, true, false, &SetFData, &GetFData},
    {"FMEMory", kAllModes, "Set/Get formatted memory data", 1, true, false, &SetFMemory, &GetFMemory},
    {"UDATa", kAllModes, "Set/Get unformatted trace data", 4, true, false, &SetUData, &GetUData},
    {"UMEMory", kAllModes, "Set/Get unformatted memory data", 5, true, false, &SetUMemory, &GetUMemory},
    {"HDATa", kAllModes, "Set/Get hold data", 2, false, true, &SetHData, &GetHData},
    {"PDATa", Bit(inst_PN) | Bit(inst_AM), "Set/Get dBc data", 4, true, false, &SetPData, &GetPData},
    {"PDATa", Bit(inst_BB), "Set/Get dBV data", 4, true, false, &SetPData, &GetPData},
    {"PMEMory", Bit(inst_PN) | Bit(inst_AM), "Set/Get dBc memory data", 5, true, false, &SetPMemory, &GetPMemory},
    {"PMEMory", Bit(inst_BB), "Set/Get dBV memory data", 5, true, false, &SetPMemory, &GetPMemory},
    {"SDATa", kNoiseModes, "Set/Get spurious data (0 or 1)", 0, false, false, nullptr, &GetSData},
    {"SMEMory", kNoiseModes, "Set/Get spurious memory data (0 or 1)", 0, false, false, nullptr, &GetSMemory},
};
constexpr ArrayRow kUserRaw = {"RDATa", Bit(inst_ZZ), "raw data", 6, true, false, &SetUserRaw, &GetUserRaw};

// ---- the measurement arrays -----------------------------------------------------------------------
// trace is -1 (the mode's one chain), or TR's sub-mode: 0 wide, 1 narrow.

void SetRaw(CInstrBase& i, int t, const Values& v) { i.SetRawData(v, t); }
void GetRaw(CInstrBase& i, int t, Values& v) { Copy(i.GetRawData(t), v); }
void SetPower(CInstrBase& i, int, const Values& v) {
  RequirePoints(i, -1, v), Noise(i).NoiseChain().SetComponentData(v);
}
void GetPower(CInstrBase& i, int, Values& v) { Noise(i).NoiseChain().GetComponentData(v); }
void GetX(CInstrBase& i, int t, Values& v) { Copy(i.GetXValues(t), v); }
// Stored in the instrument and shown at the next drawing; the next sweep
// that shows its data replaces them with the carrier its set-up measured.
void SetCarrier(CInstrBase& i, int, const Values& v) {
  Noise(i).Settings().carrierFrequency = v.at(0);
  Noise(i).Settings().carrierPower = v.at(1);
}
void GetCarrier(CInstrBase& i, int, Values& v) {
  v.assign({Noise(i).GetCarrierFrequency(), Noise(i).GetCarrierPower()});
}
// The tester's input record; the tester does not run.
void SetTester(CInstrBase& i, int, const Values& v) {
  dynamic_cast<CInstrFP&>(i).SetTesterData(v.at(0), v.at(1), v.at(2));
}
void GetTester(CInstrBase& i, int, Values& v) {
  double f = 0, p = 0, c = 0;
  dynamic_cast<CInstrFP&>(i).GetTesterData(f, p, c);
  v.assign({f, p, c});
}

struct ModeArrayRow {
  ArrayRow row;
  int perPoint;  // values per point; 0: a fixed count
  int fixed;
};

constexpr unsigned kMeasured = kAllModes & ~Bit(inst_ZZ);
constexpr ModeArrayRow kModeArrays[] = {
    {{"RDATa", kMeasured, "measurement raw data", 6, true, false, &SetRaw, &GetRaw}, 1, 0},
    {{"PDATa", kNoiseModes, "measurement raw power data", 6, true, false, &SetPower, &GetPower}, 1, 0},
    {{"XDATa", kMeasured, "X axis data", 0, false, false, nullptr, &GetX}, 1, 0},
    {{"CARRier", Bit(inst_PN) | Bit(inst_AM), "Carrier data: freq, power", 0, true, false, &SetCarrier, &GetCarrier},
     0, 2},
    {{"TDATa", Bit(inst_FP), "Tester mode data", 0, true, false, &SetTester, &GetTester}, 0, 3},
};

// An array of one row, at one trace (or sub-mode) of one mode. Its count
// follows the size variable while one is registered under its name (the
// sweep-points leaves), else the instrument's point count of its trace;
// fixed arrays (perPoint 0) keep their size.
class DataArray : public brell_ScpiVar<ScpiVar_ARRAY> {
 public:
  DataArray(const ArrayRow& row, inst_type type, int trace, std::string sizeVar, int perPoint, int room)
      : row_(row), type_(type), trace_(trace), sizeVar_(std::move(sizeVar)), perPoint_(perPoint), room_(room) {}
  void Init() override {
    SetDescription(row_.help);
    SetSize(room_);
    if (!row_.apply) SetQueryOnly();
    SetNoPreset();
    SetNoSave();
    SetDataArray(row_.dataArray);
    SetPriority(row_.priority);
    if (row_.hidden) SetHidden();
  }
  void Apply() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_)) row_.apply(*instr, trace_, Elements());
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_)) row_.update(*instr, trace_, Elements());
  }

 protected:
  int CurrentCount() override {
    return perPoint_ ? ArrayCount(sizeVar_, ModeInstrument(*this, type_), trace_, perPoint_) : -1;
  }

 private:
  const ArrayRow& row_;
  inst_type type_;
  int trace_;
  std::string sizeVar_;
  int perPoint_;
  int room_;  // reserved once: the most values the array can hold
};

// Internal: always ON. The math commands ask it before they combine data
// and memory.
class MemoryValid : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  void Init() override {
    SetDiscrete(true);
    SetNoPreset();
    SetNoSave();
  }
  void Apply() override { value_ = true; }
};

// ---- the X axis of a USER trace -------------------------------------------------------------------

constexpr int kUserDefaultPoints = BrellModes::kModes[inst_ZZ].defaultPoints;
constexpr int kUserMaxPoints = BrellModes::kModes[inst_ZZ].maxPoints;

// The point count of a USER trace, published under its size variable
// for the trace's arrays.
class UserPoints : public brell_ScpiVar<ScpiVar_INT> {
 public:
  explicit UserPoints(std::string name) : name_(std::move(name)) {}
  void Init() override {
    SetDescription("# of points");
    value_ = default_ = kUserDefaultPoints;
    min_ = 2;
    max_ = kUserMaxPoints;
    clip_ = true;
    SetQueryOnly();
    SetNoPreset();
    SetNoSave();
    RegisterScpiVarName(name_, this);
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, inst_ZZ)) value_ = instr->GetPoints(TraceIndex(*this));
  }

 private:
  std::string name_;
};

// The first (STARt) or last (STOP) X value of a USER trace.
class UserEnd : public brell_ScpiVar<ScpiVar_REAL> {
 public:
  UserEnd(bool stop) : stop_(stop) {}
  void Init() override {
    SetDescription(stop_ ? "user stop x" : "user start x");
    value_ = default_ = stop_ ? 100 : 0;
    SetQueryOnly();
    SetNoPreset();
    SetNoSave();
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, inst_ZZ)) {
      const int trace = TraceIndex(*this);
      value_ = stop_ ? instr->GetStop(trace) : instr->GetStart(trace);
    }
  }

 private:
  bool stop_;
};

// The X values of a USER trace, and with them its point count: 2 to 1601
// strictly increasing values. Preset to 11 points from 0 to 100, restored
// by a recall before the settings of default priority.
class UserXData : public brell_ScpiVar<ScpiVar_ARRAY> {
 public:
  void Init() override {
    SetDescription("X axis data and # of points. must be incremental order. NOP >=2.");
    SetSize(kUserMaxPoints);
    DefaultAxis(Elements());
    AddErrorNumber(scpi_errors::kIllegalParameterValue);
    SetPriority(76);
  }
  void Preset() override { DefaultAxis(Elements()); }
  void Validate(ScpiArray& values) override {
    if (values.size() < 2) throw ScpiException(ScpiMgr::kScpiMissingParameter);
    if (values.size() > static_cast<size_t>(kUserMaxPoints)) throw ScpiException(ScpiMgr::kScpiParameterNotAllowed);
    SetCount(static_cast<int>(values.size()));
  }
  void Apply() override {
    auto* user = dynamic_cast<CInstrZZ*>(ModeInstrument(*this, inst_ZZ));
    if (!user) return;
    const int trace = TraceIndex(*this);
    const Values& x = Elements();
    if (user->GetXValues(trace) == x) return;
    if (std::adjacent_find(x.begin(), x.end(), [](double a, double b) { return b <= a; }) != x.end())
      ThrowScpiError(scpi_errors::kIllegalParameterValue, this);
    user->SetPoints(static_cast<int>(x.size()), trace);
    user->SetTraceXData(x, trace);
  }
  void Update() override {
    if (CInstrBase* user = ModeInstrument(*this, inst_ZZ)) {
      const Values& x = user->GetXValues(TraceIndex(*this));
      Elements().assign(x.begin(), x.end());
    }
  }

 private:
  static void DefaultAxis(Values& x) {
    x.resize(kUserDefaultPoints);
    for (int i = 0; i < kUserDefaultPoints; ++i) x[static_cast<size_t>(i)] = 100.0 / (kUserDefaultPoints - 1) * i;
  }
};

// The size-variable names of each mode's point counts, by sub-mode (TR: 0
// wide, 1 narrow; the other modes have one) and for three values per
// point; null where there is none. USER's are per trace (UserPointsSizeName).
using SizeName = std::string (*)(int n);
struct SizeNames {
  SizeName plain[2];
  SizeName x3[2];
};

// Indexed by inst_type.
constexpr std::array<SizeNames, inst_type_max> kSizeNames = [] {
  std::array<SizeNames, inst_type_max> names{};
  names[inst_FP] = {{&FpPointsSizeName, &FpPointsSizeName}, {&FpPointsSizeNameX3, &FpPointsSizeNameX3}};
  names[inst_PN] = {{&PnPointsSizeName, &PnPointsSizeName}, {}};
  names[inst_SP] = {{&SpPointsSizeName, &SpPointsSizeName}, {}};
  names[inst_TR] = {{&TrWidePointsSizeName, &TrNarrowPointsSizeName}, {nullptr, &TrNarrowPointsSizeNameX3}};
  names[inst_AM] = {{&AmPointsSizeName, &AmPointsSizeName}, {}};
  names[inst_BB] = {{&BbPointsSizeName, &BbPointsSizeName}, {}};
  return names;
}();

}  // namespace

int ArrayCount(const std::string& sizeVar, CInstrBase* instr, int trace, int perPoint) {
  if (ScpiMgr::FindScpiVar(sizeVar)) return static_cast<int>(GetScpiVarValue(sizeVar, "CUR"));
  return instr ? perPoint * instr->GetPoints(trace) : 0;
}

int ModeMaxPoints(inst_type type, int sub) { return BrellModes::SubModeMaxPoints(type, sub); }

TracePoints PointsOfTrace(const ScpiItem& item, inst_type type, int t) {
  const int n = item.AncestorIndex(BrellModes::kModes[type].name);
  // TR's first trace is the wide-band one, the others narrow-band.
  const int sub = t == 1 ? 0 : 1;
  return {type == inst_ZZ ? UserPointsSizeName(n, t) : ModePointsName(type, sub, 1, n), ModeMaxPoints(type, sub)};
}

std::string ModePointsName(inst_type type, int sub, int perPoint, int n) {
  if (type < 0 || type >= inst_type_max) return {};
  const SizeNames& names = kSizeNames[type];
  const int i = sub == 0 ? 0 : 1;
  // A mode without a three-per-point name registers its plain one only.
  const SizeName name = perPoint == 3 && names.x3[i] ? names.x3[i] : names.plain[i];
  return name ? name(n) : std::string();
}

void AddTraceData(ScpiNode& trace, inst_type type, int t) {
  trace.Add<BuildNode>("DATA", [type, t](ScpiNode& data) {
    const TracePoints points = PointsOfTrace(data, type, t);
    const std::string& size = points.name;
    const int room = points.room;
    for (const ArrayRow& row : kTraceArrays)
      if (row.modes & Bit(type)) data.Add<DataArray>(row.name, row, type, t - 1, size, 1, room);
    data.Add<MemoryValid>("memvalid");
    AddTraceCopy(data, type);
    if (type != inst_ZZ) return;
    data.Add<UserPoints>("POINts", size);
    data.Add<UserXData>("XDATa");
    data.Add<UserEnd>("STARt", false);
    data.Add<UserEnd>("STOP", true);
    data.Add<DataArray>(kUserRaw.name, kUserRaw, type, t - 1, size, 1, room);
  });
}

void AddModeData(ScpiNode& parent, inst_type type, int sub) {
  parent.Add<BuildNode>("DATA", [type, sub](ScpiNode& data) {
    const int n = data.AncestorIndex(BrellModes::kModes[type].name);
    // RDATa holds the DSP object's records: three values per point for FP
    // and TR's narrow band.
    const int rawPerPoint = BrellModes::SubModeRecordDoubles(type, sub);
    for (const ModeArrayRow& array : kModeArrays) {
      if (!(array.row.modes & Bit(type))) continue;
      const int perPoint = &array == &kModeArrays[0] ? rawPerPoint : array.perPoint;
      const std::string size = perPoint ? ModePointsName(type, sub, perPoint, n) : std::string();
      const int room = perPoint ? perPoint * ModeMaxPoints(type, sub) : array.fixed;
      data.Add<DataArray>(array.row.name, array.row, type, sub, size, perPoint, room);
    }
  });
}

}  // namespace BrellCalc
