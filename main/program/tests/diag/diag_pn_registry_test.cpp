// SERVice:PN in the program's own registry, the test thread being the UI
// thread, started without the simulation switch over the simulated boards
// (DSP commands on the host), commands coming over the loopback raw
// socket:
// - over a recording measurement controller: what each command hands the
//   controller, the restart guard's pauses (every trigger system on its
//   external source, so a pause shows as the external trigger disarmed
//   and armed again) and what the PN sweep set-up sends from the settings
//   the instrument holds;
// - over the measurement controller itself: settings that come back from
//   the host's DSP as they were set.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiWnd.h"
#include "anapci/sim/anapci_sim.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "cal_files.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/CA1Ctrl.h"
#include "hw/analog/a2/CA2Ctrl.h"
#include "hw/analog/a3/CA3Ctrl.h"
#include "hw/analog/a4/CA4Ctrl.h"
#include "hw/analog/a6/CA6Ctrl.h"
#include "hw/analog/BoardControllerFactory.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "instr/Meas.h"
#include "program/Cbrell_instances.h"
#include "program/PartsFactory.h"
#include "support/call_log.h"
#include "support/registry_fixture.h"
#include "telsock/LanPorts.h"
#include "testing/scpi_client.h"
#include "testing/temp_home.h"
#include "ui/scpi/MeasNodes.h"

namespace {

using Log = apptest::Calls;
using apptest::Note;

void Fill(double* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = i;
}

// The PN service operations and the PN sweep set-up's calls.
class RecordingMeas final : public CDummyMeasCtrl {
 public:
  explicit RecordingMeas(Log& log) : log_(log) {}
  AnaHw::Status SetPllBandwidth(unsigned type, double value) override {
    Note(log_, "SetPllBandwidth", type, value);
    return CDummyMeasCtrl::SetPllBandwidth(type, value);
  }
  AnaHw::Status PnLockIn(int mode) override { return Note(log_, "PnLockIn", mode), 0; }
  AnaHw::Status ClearPnLock() override { return Note(log_, "ClearPnLock"), 0; }
  AnaHw::Status SetPnModeFlag(bool on) override { return Note(log_, "SetPnModeFlag", on), 0; }
  AnaHw::Status SetIfAttenuation(int window) override { return Note(log_, "SendWindow", window), 0; }
  AnaHw::Status SetPnSpur100MShift(int shift) override { return Note(log_, "SetPnSpur100MShift", shift), 0; }
  AnaHw::Status SetDconvSubbandRfMax(int table, int entry, double hz) override {
    return Note(log_, "SetDconvSubbandRfMax", table, entry, hz), 0;
  }
  AnaHw::Status SetDconvSubbandIfFreq(int table, int entry, double hz) override {
    return Note(log_, "SetDconvSubbandIfFreq", table, entry, hz), 0;
  }
  AnaHw::Status SetPnFmIfFreq(int ifIndex, int band, int sweep, double hz) override {
    return Note(log_, "SetPnFmIfFreq", ifIndex, band, sweep, hz), 0;
  }
  AnaHw::Status SetPnCorrelation(int mode) override { return Note(log_, "SetPnCorrelation", mode), 0; }
  AnaHw::Status SetPnNoiseGain(double gain) override { return Note(log_, "SetPnNoiseGain", gain), 0; }
  AnaHw::Status SetPnServiceValue(int id, double value) override { return Note(log_, "SetPnServiceValue", id, value), 0; }
  AnaHw::Status SetPllThreshold(double value) override { return Note(log_, "SetPllThreshold", value), 0; }
  AnaHw::Status SetNfMeasSetup(int channel, int time, unsigned resolution) override {
    return Note(log_, "SetNfMeasSetup", channel, time, resolution), 0;
  }
  // Records longer than the arrays hold: as many values as counted are
  // written.
  AnaHw::Status GetNfMeasCount(int* count) override { return *count = kLongRecord, 0; }
  AnaHw::Status GetNfMeasData(double* values) override { return Fill(values, kLongRecord), 0; }
  AnaHw::Status GetNfLogWCount(int* count) override { return *count = kLongRecord, 0; }
  AnaHw::Status GetNfLogWData(double* values) override { return Fill(values, kLongRecord), 0; }
  // The room it is given filled, and a count beyond it.
  AnaHw::Status GetPnIfCarrierResult(int, int* count, double* values) override {
    Fill(values, *count);
    *count += 5;
    return 0;
  }
  // Two rows of 4096 values, more than the array holds.
  AnaHw::Status GetSpMeasResult(int, double* values, unsigned* rows, unsigned* columns) override {
    Fill(values, 8192);
    *rows = 2;
    *columns = 4096;
    return 0;
  }

  static constexpr int kLongRecord = 12000;

 private:
  Log& log_;
};

// The trigger input the paused and resumed trigger systems use.
class PanelLog final : public BrellParts::IPanelHardware {
 public:
  explicit PanelLog(Log& log) : log_(log) {}
  void ConnectKeys() override {}
  void ReleaseKeys() override {}
  void ConnectExtTrig(IAnapciDsp*) override {}
  void ReleaseExtTrig() override {}
  HRESULT ArmExtTrig() override { return Note(log_, "Arm"), S_OK; }
  HRESULT DisarmExtTrig() override { return Note(log_, "Disarm"), S_OK; }
  void SetExtTrigSlope(bool) override {}
  void StartPowerButton() override {}
  void StopPowerButton() override {}
  void SetPowerButtonDsp(IAnapciDsp*) override {}

 private:
  Log& log_;
};

// The boards' own controllers with the test's measurement controller.
class Controllers final : public AnaHw::CBoardControllerFactory {
 public:
  Controllers(Log& log, bool recording) : log_(log), recording_(recording) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override {
    if (recording_) return std::make_unique<RecordingMeas>(log_);
    AnaHw::MeasCtrlEnv env;
    env.ask = [](const std::string&, const char*) { return IDOK; };
    env.exitProcess = [](int code) { throw std::runtime_error("the controller ended the process: " + std::to_string(code)); };
    return std::make_unique<CMeasCtrl>(std::move(env));
  }

 private:
  Log& log_;
  bool recording_;
};

// The program's parts with the test's controllers and trigger input.
class PnParts final : public apptest::ProgramParts {
 public:
  PnParts(Log& log, bool recording) : log_(log), recording_(recording) {}
  std::unique_ptr<BrellParts::IPanelHardware> CreatePanelHardware(BrellContext::ProgramContext&) override {
    return std::make_unique<PanelLog>(log_);
  }
  std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory() override {
    return std::make_unique<Controllers>(log_, recording_);
  }

 private:
  Log& log_;
  bool recording_;
};

// The registry started as the program starts without the simulation
// switch, from a reset, with every trigger system idle on its external
// source and PN1 the active instrument.
class PnRegistry : public ::testing::Test {
 protected:
  void Start(bool recording) {
    parts_ = std::make_unique<PnParts>(log_, recording);
    std::ofstream(home.Path() / "ana_cfg.xml")
        << "<xml_db><ANA_DSPCMD_TEST_MODE><d>1</d></ANA_DSPCMD_TEST_MODE></xml_db>";
    std::ofstream(home.Path() / "waittime.xml") << "<xml_db></xml_db>";
    // The boards start and preset as the program's simulated boards do.
    ASSERT_EQ(torva::test::WriteBoardFactoryData(home.Path(), true), "");
    SetAnapciServer(&sim_);
    BrellScpi::ResetExecutorRegistry();
    registry_ = std::make_unique<Cbrell_instances>(*parts_, false);
    registry_->InitInstance(nullptr, false, true, true, nullptr);
    registry_->Publish();
    registry_->Context().warningBox = [](const std::string&, const std::string&) {};
    LanSessionPool* pool = registry_->Context().socket;
    ASSERT_NE(pool, nullptr);
    pool->SetListenPort(0);
    ASSERT_TRUE(pool->Enable());
    ASSERT_TRUE(client_.Connect(pool->ListeningPort()));
    ASSERT_EQ(Ask("*RST;*OPC?"), "+1");
    BrellEvent::SetServiceMode(false);
    CMeas* meas = BrellScpiMeas::Meas();
    ASSERT_NE(meas, nullptr);
    meas->SetActiveInstr("PN1");
    for (CInstrBase* instr : meas->GetInstrList()) {
      instr->SetTriggerSource(BrellInstr::kTrigSourceExternal);
      instr->GetTrigSys().SetContinuous(false);
    }
    Settle();
    log_.clear();
  }
  void TearDown() override {
    client_.Close();
    BrellEvent::SetServiceMode(false);
    if (registry_) {
      registry_->Context().registry = nullptr;
      registry_->Shutdown();
      registry_.reset();
    }
    Settle();
    SetAnapciServer(nullptr);
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) apptest::RegistryFixture::Pump();
  }
  // What the client's call gives, the registry serving it on this thread.
  template <class Call>
  static auto Served(Call call) {
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      apptest::RegistryFixture::Pump();
      std::this_thread::yield();
    }
    return result.get();
  }
  std::string Ask(const std::string& query) {
    return Served([&] { return client_.Ask(query); });
  }
  // Sends the lines one after the other; each must leave no error.
  void Run(const std::string& lines) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
      EXPECT_EQ(Served([&] { return client_.ErrorOf(line); }), "+0") << line;
  }
  static CInstrPN& Pn() { return dynamic_cast<CInstrPN&>(*BrellScpiMeas::Meas()->FindInstr("PN1")); }
  // The log from the first entry that starts with prefix on.
  Log From(const std::string& prefix) const {
    for (size_t i = 0; i < log_.size(); ++i)
      if (log_[i].rfind(prefix, 0) == 0) return Log(log_.begin() + static_cast<long>(i), log_.end());
    return {};
  }

  torva::test::TempHome home;
  Log log_;

 private:
  AnapciSim::SimServer sim_;
  std::unique_ptr<PnParts> parts_;
  std::unique_ptr<Cbrell_instances> registry_;
  torva::test::ScpiClient client_;
};

// ---- what the controller is handed ----------------------------------------------

struct CallRow {
  const char* name;
  const char* lines;
  Log calls;
};

class PnCalls : public PnRegistry, public ::testing::WithParamInterface<CallRow> {};

TEST_P(PnCalls, HandTheControllerTheExactArguments) {
  Start(true);
  Run(GetParam().lines);
  EXPECT_EQ(log_, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Pn, PnCalls,
    ::testing::Values(
        CallRow{"UltraNarrowByItsShortForm", ":DIAG:SERV:PN:PLL:UNAR 100", {"SetPllBandwidth 5 100"}},
        CallRow{"UltraNarrowByItsLongForm", "DIAG:SERV:PN:PLL:UNARrowband 100", {"SetPllBandwidth 5 100"}},
        CallRow{"WideClipped", "DIAG:SERV:PN:PLL:WID 50000", {"SetPllBandwidth 1 30000"}},
        CallRow{"GainThresholdClipped", "DIAG:SERV:PN:PLL:VCXO 75", {"SetPllBandwidth 9 60"}},
        CallRow{"ThresholdAsAFraction", "DIAG:SERV:PN:PLL:THR 25", {"SetPllThreshold 0.25"}},
        CallRow{"SpurShiftClipped", "DIAG:SERV:PN:SPUR:F100M:SHIF -25", {"SetPnSpur100MShift -20"}},
        CallRow{"FllSubbandOfBandSix", "DIAG:SERV:PN:DCON:FLL:BAND6:SUBB2:RFM 18E9",
                {"SetDconvSubbandRfMax 1 4 1.8e+10"}},
        CallRow{"PllSubbandOfBandFive", "DIAG:SERV:PN:DCON:PLL:BAND5:SUBB3:IFFR 1.5E9",
                {"SetDconvSubbandIfFreq 0 2 1.5e+09"}},
        CallRow{"CorrelationCodes", "DIAG:SERV:PN:CORR OFF1\nDIAG:SERV:PN:CORR ON",
                {"SetPnCorrelation 0", "SetPnCorrelation 2"}},
        CallRow{"NoiseGainInStepsOfFive", "DIAG:SERV:PN:NGA 27", {"SetPnNoiseGain 25"}},
        CallRow{"LockModeAsItsCode", "DIAG:SERV:PN:LOCK:MODE IF_LOCK", {"SetPnServiceValue 0 6"}},
        CallRow{"SwitchAsOneOrZero", "DIAG:SERV:PN:FM:IFG:FIX:STAT ON", {"SetPnServiceValue 17 1"}},
        CallRow{"AttenuationLevelOfTheSecondIf", "DIAG:SERV:PN:FM:IFG:FIX:ATTL2 22", {"SetPnServiceValue 21 15"}},
        CallRow{"FilterCode", "DIAG:SERV:PN:FM:DLPF THR", {"SetPnServiceValue 25 3"}},
        CallRow{"FmIfCentreForBothSweeps", "DIAG:SERV:PN:FM:IF2:BAND4:FREQ:CENT 20E6",
                {"SetPnFmIfFreq 1 3 0 2e+07", "SetPnFmIfFreq 1 3 1 2e+07"}},
        // The command tree keeps the offset for the cases after this one
        // (it is the process's): the offset goes back to 0 at the end.
        CallRow{"FmIfOffsetKeepsTheCentre",
                "DIAG:SERV:PN:FM:IF2:BAND4:FREQ:CENT 20E6\nDIAG:SERV:PN:FM:IF2:BAND4:FREQ:OFFS 100E3\n"
                "DIAG:SERV:PN:FM:IF2:BAND4:FREQ:OFFS 0",
                {"SetPnFmIfFreq 1 3 0 2e+07", "SetPnFmIfFreq 1 3 1 2e+07", "SetPnFmIfFreq 1 3 0 2.01e+07",
                 "SetPnFmIfFreq 1 3 1 2.01e+07", "SetPnFmIfFreq 1 3 0 2e+07", "SetPnFmIfFreq 1 3 1 2e+07"}},
        CallRow{"NoiseFloorTimeInMicroseconds", "DIAG:SERV:PN:NFM:MTIM 0.0025", {"SetNfMeasSetup 0 2500 10"}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- restarts and the sweep set-up ------------------------------------------------

TEST_F(PnRegistry, LockInDuringAContinuousMeasurementPausesItAndResumes) {
  Start(true);
  Run("INIT:PN1:CONT ON");
  log_.clear();
  Run("DIAG:SERV:PN:LOCK:LOCK");
  const Log calls = log_;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "Disarm");
  EXPECT_EQ(From("PnLockIn"), (Log{"PnLockIn 1", "Arm"}));
  EXPECT_EQ(Ask("INIT:PN1:CONT?"), "1");
}

TEST_F(PnRegistry, LockInOfAnIdleMeasurementLeavesItIdle) {
  Start(true);
  Run("DIAG:SERV:PN:LOCK:LOCK\nDIAG:SERV:PN:LOCK:CLE");
  EXPECT_EQ(log_, (Log{"PnLockIn 1", "ClearPnLock"}));
  EXPECT_EQ(Ask("INIT:PN1:CONT?"), "0");
}

TEST_F(PnRegistry, TheDefaultWindowIsNotSentAtTheNextSweep) {
  Start(true);
  Run("DIAG:SERV:PN:WIND HANN");
  EXPECT_EQ(Pn().BeforeSweep(), S_OK);
  EXPECT_EQ(From("SendWindow"), (Log{"SendWindow 0"}));
  log_.clear();
  Run("DIAG:SERV:PN:WIND DEF");
  EXPECT_EQ(Pn().BeforeSweep(), S_OK);
  EXPECT_TRUE(From("SendWindow").empty());
  EXPECT_EQ(Ask("DIAG:SERV:PN:WIND?"), "DEF");
}

struct MonitorRow {
  const char* name;
  const char* lines;
  bool cleared;
  const char* unit;
};

class SpectrumMonitor : public PnRegistry, public ::testing::WithParamInterface<MonitorRow> {};

// The flag reaches the controller at every sweep; with the clear mode on
// the lock-in is cleared first; the trace is shown in dBm.
TEST_P(SpectrumMonitor, SetsTheSweepUpAndTheTracesUnit) {
  Start(true);
  Run(GetParam().lines);
  for (int sweep = 0; sweep < 2; ++sweep) {
    log_.clear();
    EXPECT_EQ(Pn().BeforeSweep(), S_OK);
    const Log flags = From("SetPnModeFlag");
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.size() > 1 && flags[1] == "ClearPnLock", GetParam().cleared);
  }
  EXPECT_EQ(Pn().GetTraceYUnit(0), GetParam().unit);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SpectrumMonitor,
    ::testing::Values(MonitorRow{"Off", "DIAG:SERV:PN:SPM:STAT OFF", false, "dBc/Hz"},
                      MonitorRow{"OnClearing", "DIAG:SERV:PN:SPM:STAT ON", true, "dBm"},
                      MonitorRow{"OnKeepingTheLock", "DIAG:SERV:PN:SPM:CLE OFF\nDIAG:SERV:PN:SPM:STAT ON", false,
                                 "dBm"}),
    [](const auto& row) { return std::string(row.param.name); });

// The detector, window and spur settings live in the instrument.
TEST_F(PnRegistry, TheInstrumentHoldsTheDetectorWindowAndSpurSettings) {
  Start(true);
  Run("DIAG:SERV:PN:DET SAMP\nDIAG:SERV:PN:WIND BLAC\nDIAG:SERV:PN:SPUR:SMO:SPAN 31\n"
      "DIAG:SERV:PN:SPUR:THR:SPAN 101\nDIAG:SERV:PN:SPUR:THR:RAT 7.5\nDIAG:SERV:PN:SPUR:MODE 4");
  CInstrPN& pn = Pn();
  EXPECT_EQ(pn.GetDetector(), 1);
  EXPECT_EQ(pn.GetWindow(), 2);
  EXPECT_EQ(pn.GetSpurSmoothingSpan(0), 31);
  EXPECT_EQ(pn.GetSpurThresholdSpan(0), 101);
  EXPECT_EQ(pn.GetSpurThresholdRatio(0), 7.5);
  EXPECT_EQ(pn.GetSpurDetectMode(0), 4);
  // A code the instrument holds outside the list keeps the leaf's answer.
  pn.SetDetector(9);
  EXPECT_EQ(Ask("DIAG:SERV:PN:DET?"), "SAMP");
}

// A set through SENSe's link runs the service leaf's ancestors: the
// service mode goes on, and the next PN sweep uses the selection.
TEST_F(PnRegistry, ThePllBandwidthThroughSenseSwitchesTheServiceModeOn) {
  Start(true);
  ASSERT_FALSE(BrellEvent::IsServiceMode());
  Run("SENS:PN1:PLLB NARR");
  EXPECT_TRUE(BrellEvent::IsServiceMode());
  EXPECT_EQ(Pn().GetPllBandwidth(), 1);
  EXPECT_EQ(Ask("DIAG:SERV:PN:PLL:BAND?"), "NARR");
}

// ---- arrays ---------------------------------------------------------------------

struct ArrayRow {
  const char* name;
  const char* query;
  size_t values;
};

class ResultArrays : public PnRegistry, public ::testing::WithParamInterface<ArrayRow> {};

// A count the controller reports beyond an array's room is cut to it.
TEST_P(ResultArrays, HoldNoMoreThanTheirRoom) {
  Start(true);
  const std::vector<double> values = torva::test::Numbers(Ask(GetParam().query));
  ASSERT_EQ(values.size(), GetParam().values);
  EXPECT_EQ(values.back(), static_cast<double>(values.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Bounded, ResultArrays,
    ::testing::Values(ArrayRow{"NoiseFloorMeasurement", "DIAG:SERV:PN:NFM:DATA?", 10000},
                      ArrayRow{"NoiseFloorLog", "DIAG:SERV:PN:NFL:WDAT?", 10000},
                      ArrayRow{"IfCarrier", "DIAG:SERV:PN:IFC:VOP2?", 15},
                      ArrayRow{"FmIfCarrier", "DIAG:SERV:PN:FM:IFC:RES1?", 32},
                      ArrayRow{"SpectrumDiagnostic", "DIAG:SERV:SP:MEAS:RES?", 2048}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PnRegistry, TheCountsAnswerWhatTheControllerReports) {
  Start(true);
  EXPECT_EQ(Ask("DIAG:SERV:PN:NFM:NOP?;:DIAG:SERV:PN:NFL:WNOP?"), "+12000;+12000");
}

// ---- round trips over the measurement controller on the simulated boards ---------

struct TripRow {
  const char* name;
  const char* set;
  const char* query;
  const char* answer;
};

class PnRoundTrips : public PnRegistry, public ::testing::WithParamInterface<TripRow> {};

TEST_P(PnRoundTrips, ComeBackFromTheHostsDsp) {
  Start(false);
  ASSERT_NE(dynamic_cast<CMeasCtrl*>(&BrellScpiMeas::MeasCtrl()), nullptr);
  Run(GetParam().set);
  EXPECT_EQ(Ask(GetParam().query), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Pn, PnRoundTrips,
    ::testing::Values(
        TripRow{"CarrierFrequency", "DIAG:SERV:PN:F0 1e9", "DIAG:SERV:PN:F0?", "+1.00000000000E+009"},
        TripRow{"FixedGainRoundedToItsStep", "DIAG:SERV:PN:FM:IFG:FIX:GAIN1 7.5", "DIAG:SERV:PN:FM:IFG:FIX:GAIN1?",
                "+7.50000000000E+000"},
        TripRow{"FllBandwidth", "DIAG:SERV:PN:FLL:BW 5000", "DIAG:SERV:PN:FLL:BW?", "+5.00000000000E+003"},
        TripRow{"LockMode", "DIAG:SERV:PN:LOCK:MODE LOCKIN", "DIAG:SERV:PN:LOCK:MODE?", "LOCKIN"},
        TripRow{"MeasurementTimeHeldByTheResolution", "DIAG:SERV:PN:NFM:RES 0.0001\nDIAG:SERV:PN:NFM:MTIM 2",
                "DIAG:SERV:PN:NFM:MTIM?", "+1.00000000000E+000"},
        TripRow{"LogResolutionInMicroseconds", "DIAG:SERV:PN:NFL:RES 0.0000123", "DIAG:SERV:PN:NFL:RES?", "+1.20000000000E-005"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
