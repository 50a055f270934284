// The SENSe set-up of the spectrum (SP) and frequency-and-power (FP)
// instruments: SENSe:SP<n> and SENSe:FP<n>.
#include <optional>
#include <memory>
#include <vector>

#include "MathUtil/DblTraits.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellConst.h"
#include "base/BrellEvent.h"
#include "base/BrellGlobals.h"
#include "instr/InstrFP.h"
#include "instr/InstrSP.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/NumEntries.h"
#include "ui/scpi/SizeVarNames.h"
#include "ui/scpi/WaitCursor.h"
#include "ui/scpi/sens_modes.h"

namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::InstrumentOf;
using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::ModeNode;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;
using BrellScpiMeas::WithRestart;

// ---- SP ---------------------------------------------------------------------------------------

CInstrSP* SpOf(const ScpiItem& leaf) { return dynamic_cast<CInstrSP*>(InstrumentOf(leaf)); }

// The RF axis: the model's carrier range and span; start and stop follow
// from them. The instrument limits the values further.
constexpr NumRange kSpCenter = BrellScpiMeas::RangeOf(BrellConst::kSpCarrierFreqRec, "Hz");
constexpr NumRange kSpSpan = BrellScpiMeas::RangeOf(BrellConst::kSpSpanRec, "Hz");
constexpr NumRange kSpStart = BrellScpiMeas::RangeOf(BrellConst::kSpStartFreqRec, "Hz");
constexpr NumRange kSpStop = BrellScpiMeas::RangeOf(BrellConst::kSpStopFreqRec, "Hz");

enum class RangeEnd { kStart, kStop, kCenter, kSpan };

// One of the four range leaves of an axis: the instrument's setter and
// getter of the end at trace selector -1, then the annotation in the form
// the range was entered.
RealLeaf& AddSpRangeLeaf(ScpiNode& freq, const char* name, const char* description, const NumRange& range,
                         RangeEnd end, int priority) {
  return freq.Add<RealLeaf>(
      name, LeafAttr{.description = description, .restart = true, .priority = priority, .securityMask = 1}, range,
      [end](ScpiItem& leaf, const double& hz) {
        CInstrBase* instr = InstrumentOf(leaf);
        if (!instr) return;
        WithRestart(leaf, instr, [&] {
          switch (end) {
            case RangeEnd::kStart: instr->SetStart(hz, -1); break;
            case RangeEnd::kStop: instr->SetStop(hz, -1); break;
            case RangeEnd::kCenter: instr->SetCenter(hz, -1); break;
            case RangeEnd::kSpan: instr->SetSpan(hz, -1); break;
          }
          BrellScpiMeas::SetRangeEnds(leaf, end == RangeEnd::kStart || end == RangeEnd::kStop);
        });
      },
      [end](ScpiItem& leaf) -> std::optional<double> {
        CInstrBase* instr = InstrumentOf(leaf);
        if (!instr) return std::nullopt;
        switch (end) {
          case RangeEnd::kStart: return instr->GetStart(-1);
          case RangeEnd::kStop: return instr->GetStop(-1);
          case RangeEnd::kCenter: return instr->GetCenter(-1);
          case RangeEnd::kSpan: return instr->GetSpan(-1);
        }
        return std::nullopt;
      });
}

void AddSpFrequency(ModeNode& node) {
  node.Add<FnNode>("FREQuency", [](ScpiNode& freq) {
    AddSpRangeLeaf(freq, "STARt", "start frequency", kSpStart, RangeEnd::kStart, 76);
    auto& stop = AddSpRangeLeaf(freq, "STOP", "stop frequency", kSpStop, RangeEnd::kStop, 76);
    // The baseband axis runs from 0 to the model's top frequency, below the
    // RF axis's stop range: there the stop is clipped to that span instead.
    stop.SetValidate([](ScpiItem& leaf, double& hz) {
      CInstrSP* sp = SpOf(leaf);
      if (!sp || !sp->IsBaseband()) return false;
      hz = MathUtil::ClampDouble(hz, 0.0, BrellConst::MaxSpFrequency());
      return true;
    });
    AddSpRangeLeaf(freq, "CENTer", "center frequency", kSpCenter, RangeEnd::kCenter, ScpiItem::kDefaultPriority);
    AddSpRangeLeaf(freq, "SPAN", "frequency span (*1)", kSpSpan, RangeEnd::kSpan, ScpiItem::kDefaultPriority);
    BrellScpiMeas::AddRangeEnds(freq, true);
  });
}

// The carrier band: LOW and HIGH on the analyzer's own input, BAND3 and
// BAND4 on the downconverter's; a band of the other input selects the
// nearest one.
constexpr BrellScpiMeas::BandRules kSpCarrierBands{
    [](CInstrBase& instr, bool own, long index) {
      auto& sp = dynamic_cast<CInstrSP&>(instr);
      if (own)
        sp.SetCarrierBand(index == 0 ? 0 : 1);
      else
        sp.SetCarrierBandMode(index == 3 ? 1 : 0);
    },
    [](CInstrBase& instr, bool own) -> long {
      auto& sp = dynamic_cast<CInstrSP&>(instr);
      const int band = own ? sp.GetCarrierBand() : sp.GetCarrierBandMode();
      if (band != 0 && band != 1) return -1;
      return own ? band : band + 2;
    }};

// Finds the carrier and centres the span on harmonic n of it.
void CenterOnCarrierHarmonic(ScpiItem& leaf, double n) {
  CInstrSP* sp = SpOf(leaf);
  if (!sp) return;
  BrellScpiCommon::WaitCursor wait;
  WithRestart(leaf, nullptr, [&] {
    ClearStatusMessageIfShown();
    if (!sp->CenterOnCarrier()) ThrowScpiError(scpi_errors::kNoSignalFound, &leaf);
    if (!sp->CanCenterOnCarrier(n, -1)) ThrowScpiError(scpi_errors::kTargetFreqOutOfRange, &leaf);
    const ModeNode* node = BrellScpiMeas::ModeNodeOf(leaf);
    (ScpiLeafOnly("FREQ:ends", const_cast<ModeNode*>(node)) << false).Command();
  });
}

void AddSpCarrier(ModeNode& node) {
  node.Add<FnNode>("CARRier", [](ScpiNode& carrier) {
    carrier.Add<FnNode>("SET", [](ScpiNode& set) {
      auto& center = set.Add<RealLeaf>(
          "CENTer",
          LeafAttr{.description = "set carrier freq x # to center freq.", .restart = true, .save = false, .preset = false},
          NumRange{1, 20, 4, 1}, [](ScpiItem& leaf, const double& n) { CenterOnCarrierHarmonic(leaf, n); }, nullptr);
      center.SetSetOnly();
      center.AddErrorNumber(scpi_errors::kTargetFreqOutOfRange);
      center.AddErrorNumber(scpi_errors::kNoSignalFound);
      // The harmonic the carrier menu offers; nothing else reads it.
      set.Add<RealLeaf>("number", LeafAttr{.label = "Harmonic #"}, NumRange{1, 20, 4, 1}, nullptr, nullptr);
    });
    BrellScpiMeas::AddBandLeaf(carrier, "FBANd",
                               LeafAttr{.description = "carrier frequency band", .priority = 86, .securityMask = 1},
                               "LOW|HIGH|BAND3|BAND4", "HIGH",
                               "10M - 1.5GHz|250M - 7GHz|3G - 10GHz|9G - 26.5GHz", kSpCarrierBands);
    auto& nominal = carrier.Add<RealLeaf>(
        "FREQuency",
        LeafAttr{.description = "carrier frequnecy", .securityMask = 1, .save = false, .label = "Nominal Frequency"},
        kSpCenter,
        [](ScpiItem& leaf, const double& hz) {
          if (CInstrSP* sp = SpOf(leaf)) sp->SetCarrierFrequency(hz);
        },
        [](ScpiItem& leaf) -> std::optional<double> {
          CInstrSP* sp = SpOf(leaf);
          if (!sp) return std::nullopt;
          return sp->GetCarrierFrequency();
        });
    nominal.SetHidden();
  });
}

// ---- FP ---------------------------------------------------------------------------------------

CInstrFP* FpOf(const ScpiItem& leaf) { return dynamic_cast<CInstrFP*>(InstrumentOf(leaf)); }

// LOW and HIGH on the analyzer's own input (band 1 low, 0 high), BAND3 and
// BAND4 on the downconverter's; a band of the other input selects the
// nearest one.
constexpr BrellScpiMeas::BandRules kFpBands{
    [](CInstrBase& instr, bool own, long index) {
      auto& fp = dynamic_cast<CInstrFP&>(instr);
      if (own)
        fp.SetFrequencyBand(index == 0 ? 1 : 0);
      else
        fp.SetDownconverterUse(index == 3 ? 1 : 0);
    },
    [](CInstrBase& instr, bool own) -> long {
      auto& fp = dynamic_cast<CInstrFP&>(instr);
      const int band = own ? fp.GetFrequencyBand() : fp.GetDownconverterUse();
      if (band != 0 && band != 1) return -1;
      return own ? 1 - band : band + 2;
    }};

// A numeric FP setting made inside a restart guard and read back from the
// instrument.
template <class Leaf, class Value>
Leaf& AddFpSetting(ScpiNode& node, const char* name, const LeafAttr& attr, const NumRange& range,
                  void (*set)(CInstrFP&, Value), Value (*get)(CInstrFP&)) {
  return node.Add<Leaf>(
      name, attr, range,
      [set](ScpiItem& leaf, const typename Leaf::Value& v) {
        if (CInstrFP* fp = FpOf(leaf)) WithRestart(leaf, fp, [&] { set(*fp, static_cast<Value>(v)); });
      },
      [get](ScpiItem& leaf) -> std::optional<typename Leaf::Value> {
        CInstrFP* fp = FpOf(leaf);
        if (!fp) return std::nullopt;
        return get(*fp);
      });
}

void AddFpSweep(ModeNode& node) {
  node.Add<FnNode>("SWEep", [](ScpiNode& sweep) {
    sweep.Add<FnNode>("TIME", [](ScpiNode& time) {
      time.Add<RealLeaf>(
          "DATA",
          LeafAttr{.description = "sweep time Resolution 1mSec",
                   .save = false,
                   .preset = false,
                   .queryOnly = true,
                   .keepOnPreset = true},
          NumRange{-9.8e37, 9.8e37, 0, 1e-15, "s"}, nullptr, [](ScpiItem& leaf) -> std::optional<double> {
            CInstrFP* fp = FpOf(leaf);
            if (!fp) return std::nullopt;
            return fp->GetSweepTime();
          });
    });
    AddFpSetting<RealLeaf, double>(
        sweep, "DWELl", LeafAttr{.description = "point delay", .restart = true, .label = "Point Delay"},
        NumRange{0, 1.0, 0, 0.0001, "s"}, [](CInstrFP& fp, double s) { fp.SetDwellTime(s); },
        [](CInstrFP& fp) { return fp.GetDwellTime(); });
  });
}

}  // namespace

namespace BrellScpiMeas {

void BuildSenseFp(ModeNode& node) {
  AddAverage(node);
  node.Add<FnNode>("FREQuency", [](ScpiNode& freq) {
    // Codes: WIDE 0, MIDDle 1, NARRow 2.
    freq.Add<EnumLeaf>(
        "RESolution",
        LeafAttr{.description = "Frequency Resolution 1KHz or 64KHz", .restart = true, .securityMask = 1},
        "NARRow|MIDDle|WIDE", "WIDE",
        [](ScpiItem& leaf, const ScpiEnum& value) {
          if (CInstrFP* fp = FpOf(leaf))
            WithRestart(leaf, fp, [&] { fp->SetFrequencyResolution(2 - static_cast<int>(value.index)); });
        },
        nullptr, "10Hz|1kHz|64kHz");
  });
  AddFpSweep(node);
  node.Add<FnNode>("POWer", [](ScpiNode& power) {
    power.Add<FnNode>("INPut", [](ScpiNode& input) {
      input.Add<FnNode>("LEVel", [](ScpiNode& level) {
        auto& maximum = AddFpSetting<RealLeaf, double>(
            level, "MAXimum",
            LeafAttr{.description = "Max Input Level", .restart = true, .label = "Max Input Level"},
            NumRange{-45, 30, 0, 0.1, "dBm"}, [](CInstrFP& fp, double dBm) { fp.SetMaxInputLevel(dBm); },
            [](CInstrFP& fp) { return fp.GetMaxInputLevel(); });
        maximum.SetNumEntry(std::make_unique<ArithmeticalEntry>(1, 10));
      });
    });
  });
  AddBandLeaf(node, "FBANd", LeafAttr{.description = "frequency band", .restart = true, .priority = 86, .securityMask = 1},
              "LOW|HIGH|BAND3|BAND4", "HIGH", "10M - 1.5GHz|250M - 7GHz|3G - 10GHz|9G - 26.5GHz", kFpBands);
  AddDownconverter(node);
  AddFpSetting<IntLeaf, int>(
      node, "curravg", LeafAttr{.restart = true, .save = false}, NumRange{1, 1000, 100, 1},
      [](CInstrFP& fp, int n) { fp.SetCurrentAveraging(n); }, [](CInstrFP& fp) { return fp.GetCurrentAveraging(); });
}

void BuildSenseSp(ModeNode& node) {
  AddAverage(node, [](ScpiNode& avg) {
    avg.Add<EnumLeaf>(
        "TYPE", LeafAttr{.description = "average mode", .restart = true}, "RMS|LOGarithmic", "LOGarithmic",
        [](ScpiItem& leaf, const ScpiEnum& value) {
          if (CInstrBase* instr = InstrumentOf(leaf))
            WithRestart(leaf, instr, [&] { instr->SetAveragingType(value.index == 1 ? 1 : 0); });
        },
        nullptr, "Pwr Avg (RMS)|Log-Pwr Avg");
  });
  AddSpFrequency(node);
  node.Add<FnNode>("BANDwidth", [](ScpiNode& bw) {
    auto& rbw = bw.Add<RealLeaf>(
        "RESolution", LeafAttr{.description = "RBW (*1)", .restart = true, .securityMask = 1, .label = "RBW"},
        NumRange{1.53, 1.6e6, 25000, 1e-15, "Hz"},
        [](ScpiItem& leaf, const double& hz) {
          if (CInstrSP* sp = SpOf(leaf)) WithRestart(leaf, sp, [&] { sp->SetResolutionBandwidth(hz); });
        },
        [](ScpiItem& leaf) -> std::optional<double> {
          CInstrSP* sp = SpOf(leaf);
          if (!sp) return std::nullopt;
          return MathUtil::NormSig(sp->GetResolutionBandwidth(), 3);
        });
    rbw.SetNumEntry(std::make_unique<GeometricalEntry>(4));
  });
  node.Add<FnNode>("DETector", [](ScpiNode& det) {
    det.Add<EnumLeaf>(
        "FUNCtion", LeafAttr{.description = "Detect Mode", .restart = true}, "POSitive|SAMPle", "POSitive",
        [](ScpiItem& leaf, const ScpiEnum& value) {
          if (CInstrSP* sp = SpOf(leaf)) WithRestart(leaf, sp, [&] { sp->SetDetectorFunction(value.index == 1 ? 1 : 0); });
        },
        nullptr);
  });
  AddSweepPoints(node, NumRange{2, static_cast<double>(BrellConst::MaxPoints(inst_SP)),
                                static_cast<double>(BrellConst::DefaultPoints(inst_SP)), 1},
                 &SpPointsSizeName);
  node.Add<FnNode>("POWer", [](ScpiNode& power) {
    auto& level = power.Add<RealLeaf>(
        "RLEVel", LeafAttr{.description = "reference level", .restart = true, .label = "Reference Level"},
        NumRange{-45, 30, 5, 5, "dBm"},
        [](ScpiItem& leaf, const double& dBm) {
          if (CInstrSP* sp = SpOf(leaf)) WithRestart(leaf, sp, [&] { sp->SetReferenceLevel(dBm); });
        },
        [](ScpiItem& leaf) -> std::optional<double> {
          CInstrSP* sp = SpOf(leaf);
          if (!sp) return std::nullopt;
          return sp->GetReferenceLevel();
        });
    level.SetNumEntry(std::make_unique<ArithmeticalEntry>(5, 5));
  });
  AddSpCarrier(node);
}

}  // namespace BrellScpiMeas
