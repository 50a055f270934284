// The measurement controller CMeasCtrl inside the program's registry: the
// test's parts give the registry a controller factory whose measurement
// controller records its questions (the program's own asks with a box), the
// simulated board server answers with its boards (DSP commands run on the
// host), a programmed downconverter whose commands are recorded is on the
// simulated bus, and the registry starts as the program does without the
// simulation switch. Commands come over the loopback raw socket; the test
// thread is the UI thread and serves them while the client waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiWnd.h"
#include "anapci/sim/anapci_sim.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "cal_files.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/a1/CA1Ctrl.h"
#include "hw/analog/a2/CA2Ctrl.h"
#include "hw/analog/a3/CA3Ctrl.h"
#include "hw/analog/a4/CA4Ctrl.h"
#include "hw/analog/a6/CA6Ctrl.h"
#include "hw/analog/common/IDspHost.h"
#include "hw/analog/BoardControllerFactory.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "kelvo_rig.h"
#include "kelvosim/kelvo_sim.h"
#include "program/Cbrell_instances.h"
#include "program/PartsFactory.h"
#include "support/registry_fixture.h"
#include "telsock/LanPorts.h"
#include "testing/scpi_client.h"
#include "testing/temp_home.h"

namespace {

// What the controller asked and how it would have ended the process.
struct Asked {
  std::vector<std::string> questions;
  std::vector<int> exits;
};

// The boards' own controllers, with CMeasCtrl as the measurement
// controller; its questions are answered OK and recorded.
class MeasCtrlFactory final : public AnaHw::CBoardControllerFactory {
 public:
  explicit MeasCtrlFactory(Asked& asked) : asked_(asked) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override {
    AnaHw::MeasCtrlEnv env;
    env.ask = [this](const std::string& text, const char* caption) {
      asked_.questions.push_back(std::string(caption) + ": " + text);
      return IDOK;
    };
    env.exitProcess = [this](int code) { asked_.exits.push_back(code); };
    return std::make_unique<CMeasCtrl>(std::move(env));
  }

 private:
  Asked& asked_;
};

// The program's parts with the controller factory above.
class MeasCtrlParts final : public apptest::ProgramParts {
 public:
  explicit MeasCtrlParts(Asked& asked) : asked_(asked) {}
  std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory() override {
    if (!withMeasCtrl) return Program().CreateHwControllerFactory();
    return std::make_unique<MeasCtrlFactory>(asked_);
  }
  // false: the program's own controller factory.
  bool withMeasCtrl = true;

 private:
  Asked& asked_;
};

// The registry over the simulated boards and accessory, started as the
// program starts; calibrated writes unity calibration files first.
class MeasCtrlRegistry : public ::testing::Test {
 protected:
  void Start(bool calibrated, bool withMeasCtrl = true) {
    parts_.withMeasCtrl = withMeasCtrl;
    std::ofstream(home / "ana_cfg.xml") << "<xml_db><ANA_DSPCMD_TEST_MODE><d>1</d></ANA_DSPCMD_TEST_MODE></xml_db>";
    std::ofstream(home / "waittime.xml") << "<xml_db></xml_db>";
    if (calibrated) torva::test::WriteUnityCalFiles(home.Path());
    ASSERT_EQ(torva::test::WriteBoardFactoryData(home.Path(), true), "");
    SetAnapciServer(&sim_);
    accessory_ = bus_.Plug(true);
    firmware_ = std::make_shared<torva::test::RecordingFirmware>(accessory_.firmware);
    accessory_.accessory->SetCommandHandler(firmware_);
    bus_.WaitIdle();
    BrellScpi::ResetExecutorRegistry();
    registry_ = std::make_unique<Cbrell_instances>(parts_, false);
    registry_->InitInstance(nullptr, false, true, true, nullptr);
    registry_->Publish();
    Boxes().clear();
    registry_->Context().warningBox = [](const std::string& caption, const std::string& text) {
      Boxes().push_back(caption + ": " + text);
    };
    LanSessionPool* pool = registry_->Context().socket;
    ASSERT_NE(pool, nullptr);
    pool->SetListenPort(0);
    ASSERT_TRUE(pool->Enable());
    ASSERT_TRUE(client_.Connect(pool->ListeningPort()));
  }
  void TearDown() override {
    client_.Close();
    End();
    SetAnapciServer(nullptr);
  }
  // Shuts the registry down as the program ends; what is left queued for
  // the UI thread afterwards is dropped.
  void End() {
    if (!registry_) return;
    registry_->Context().registry = nullptr;
    registry_->Shutdown();
    registry_.reset();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The answer to a query over the socket, served on this thread.
  std::string Ask(const std::string& query) {
    auto answer = std::async(std::launch::async, [&] { return client_.Ask(query); });
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      apptest::RegistryFixture::Pump();
      std::this_thread::yield();
    }
    return answer.get();
  }
  AnapciSim::SimBoard& Board() { return sim_.Board(); }
  BrellContext::ProgramContext& Context() { return registry_->Context(); }
  torva::test::RecordingFirmware& Firmware() { return *firmware_; }
  IMeasCtrl& Ctrl() {
    IMeasCtrl* ctrl = nullptr;
    EXPECT_EQ(GetMeasCtrl(&ctrl), S_OK);
    return *ctrl;
  }

  // The warning boxes about the measurement controller's calibration
  // files (below syscal\sys; the boards' own files are missing too).
  static std::vector<std::string> MeasCalibrationBoxes() {
    std::vector<std::string> out;
    for (const std::string& box : Boxes())
      if (box.find("\\syscal\\sys\\") != std::string::npos) out.push_back(box);
    return out;
  }
  // The warning boxes shown (the context keeps a plain function).
  static std::vector<std::string>& Boxes() {
    static std::vector<std::string> shown;
    return shown;
  }

  torva::test::TempHome home;
  Asked asked;

 private:
  AnapciSim::SimServer sim_;
  KelvoSim::SimulatedBus bus_;
  KelvoSim::PluggedAccessory accessory_;
  std::shared_ptr<torva::test::RecordingFirmware> firmware_;
  MeasCtrlParts parts_{asked};
  std::unique_ptr<Cbrell_instances> registry_;
  torva::test::ScpiClient client_;
};

// ---- start-up and reset ---------------------------------------------------------------

TEST_F(MeasCtrlRegistry, TheRegistryOpensTheControllerOverTheSimulatedBoards) {
  Start(true);
  auto* ctrl = dynamic_cast<CMeasCtrl*>(&Ctrl());
  ASSERT_NE(ctrl, nullptr) << "the getter hands out the test's controller";
  std::vector<std::string> missing;
  for (const AnaHw::BoardSlot& board : ctrl->Boards())
    if (!board.found) missing.push_back(board.name);
  EXPECT_TRUE(missing.empty()) << missing.front() << " not found on the simulated server";
  EXPECT_TRUE(asked.questions.empty()) << asked.questions.front();
  EXPECT_TRUE(asked.exits.empty());
  EXPECT_EQ(Ask("*RST;*OPC?"), "+1");
  apptest::RegistryFixture::Pump();
  const std::vector<std::string> measBoxes = MeasCalibrationBoxes();
  EXPECT_TRUE(measBoxes.empty()) << measBoxes.front();
}

// The program's own factory makes the board controllers and the
// measurement controller: no dummy stands in on the simulated boards.
TEST_F(MeasCtrlRegistry, TheProgramsOwnFactoryHandsOutTheMeasurementController) {
  Start(true, false);
  EXPECT_NE(dynamic_cast<CMeasCtrl*>(&Ctrl()), nullptr);
  EXPECT_EQ(dynamic_cast<CDummyMeasCtrl*>(&Ctrl()), nullptr);
  EXPECT_EQ(Ask("*RST;*OPC?"), "+1");
}

// Without calibration files the reset says which file and tag it could not
// read, skips the files after it and still completes.
TEST_F(MeasCtrlRegistry, AResetWithoutCalibrationFilesShowsTheFirstAndCompletes) {
  Start(false);
  Boxes().clear();
  EXPECT_EQ(Ask("*RST;*OPC?"), "+1");
  apptest::RegistryFixture::Pump();
  const std::vector<std::string> measBoxes = MeasCalibrationBoxes();
  ASSERT_EQ(measBoxes.size(), 1u) << (measBoxes.empty() ? "none" : measBoxes.back());
  EXPECT_EQ(measBoxes[0],
            "Invalid syscal data: Invalid syscal data\n  file=\"\\syscal\\sys\\ifcal_ch1.xml\"\n  tag=\"Points\"");
  EXPECT_EQ(Ask("SYST:ERR?"), "+0,\"No error\"");
}

// ---- downconverter --------------------------------------------------------------------

// In band 2 a manual LO frequency is kept (moved to its cell's centre)
// and not sent; switching the external mixer on (band 8) sends it.
TEST_F(MeasCtrlRegistry, ManualDownconverterSettingsReachTheAccessoryInTheExternalMixerBand) {
  Start(true);
  EXPECT_EQ(Ask(":SENS:DCON:STAT ON;INP DCON;MEXT OFF;*OPC?"), "+1");
  int band = -1;
  EXPECT_EQ(Ctrl().GetDconvBand(&band), S_OK);
  ASSERT_EQ(band, 2);
  IKelvoCtrl* kelvo = nullptr;
  EXPECT_EQ(GetKelvoCtrl(&kelvo), S_OK);
  ASSERT_NE(kelvo, nullptr);
  double before = 0;
  EXPECT_EQ(kelvo->GetChannelLofrequency(0, before), S_OK);
  Firmware().Clear();
  EXPECT_EQ(Ask(":SENS:DCON:MAN:LO1:FREQ 3e9;FREQ?"), "+3.02500000000E+009");
  EXPECT_TRUE(Firmware().Packets().empty()) << "band 2 keeps the manual settings";
  double after = 0;
  EXPECT_EQ(kelvo->GetChannelLofrequency(0, after), S_OK);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Ask(":SENS:DCON:MEXT ON;*OPC?"), "+1");
  EXPECT_EQ(Ctrl().GetDconvBand(&band), S_OK);
  EXPECT_EQ(band, 8);
  EXPECT_FALSE(Firmware().Packets().empty()) << "band 8 sends the stored settings";
  EXPECT_EQ(kelvo->GetChannelLofrequency(0, after), S_OK);
  EXPECT_EQ(after, 3.025e9);
  EXPECT_EQ(Ask("SYST:ERR?"), "+0,\"No error\"");
}

// ---- settings that reach the controller ------------------------------------------------

// A command, then what the controller holds afterwards (as text) and the
// program's answer to the matching query.
struct ReachRow {
  const char* command;
  std::string (*held)(IMeasCtrl&);
  const char* state;
  const char* query;
  const char* answer;
};

std::string DcPower(IMeasCtrl& c) {
  bool on = false;
  double volts = 0;
  EXPECT_EQ(c.GetDcPowerOutput(&on, &volts), S_OK);
  return std::to_string(on) + " " + std::to_string(volts);
}
std::string DcControl(IMeasCtrl& c) {
  bool on = false;
  double volts = 0;
  EXPECT_EQ(c.GetDcControlOutput(&on, &volts), S_OK);
  return std::to_string(on) + " " + std::to_string(volts);
}
std::string DcPowerDelay(IMeasCtrl& c) {
  double seconds = -1;
  EXPECT_EQ(c.GetDcPowerDelay(&seconds), S_OK);
  return std::to_string(seconds);
}
std::string Ref1(IMeasCtrl& c) {
  int external = -1;
  EXPECT_EQ(c.GetRef1External(&external), S_OK);
  return std::to_string(external);
}
std::string PowerCorr(IMeasCtrl& c) {
  bool on = false;
  std::vector<double> pairs;
  EXPECT_EQ(c.GetPowerCorrState(&on), S_OK);
  EXPECT_EQ(c.GetPowerCorrData(&pairs), S_OK);
  std::string text = std::to_string(on);
  for (double v : pairs) text += " " + std::to_string(v);
  return text;
}

TEST_F(MeasCtrlRegistry, SettingsCommandsReachTheController) {
  Start(true);
  std::filesystem::create_directories(home / "F");
  std::ofstream(home / "F" / "corr.csv") << "1e6,0.5\n2e9,-1.25\n3e9,2\n";
  const ReachRow rows[] = {
      {":SOUR:VOLT:POW:LEV:AMPL 5;STAT ON", &DcPower, "1 5.000000", ":SOUR:VOLT:POW:LEV:STAT?", "1"},
      {":SOUR:VOLT:CONT:LEV:AMPL -2.5;STAT ON", &DcControl, "1 -2.500000", ":SOUR:VOLT:CONT:LEV:STAT?", "1"},
      {":SOUR:VOLT:POW:LEV:STAT OFF", &DcPower, "0 5.000000", ":SOUR:VOLT:POW:LEV:STAT?", "0"},
      {":SOUR:VOLT:POW:DEL 0.25", &DcPowerDelay, "0.250000", ":SOUR:VOLT:POW:DEL?", "+2.50000000000E-001"},
      {":SENS:ROSC:REF1:SOUR EXT", &Ref1, "1", ":SENS:ROSC:REF1:SOUR?", "EXT"},
      {":SENS:CORR:POW:DATA 1e6,0.5,2e9,1.5;STAT ON", &PowerCorr,
       "1 1000000.000000 0.500000 2000000000.000000 1.500000", ":SENS:CORR:POW:STAT?", "1"},
      {":MMEM:LOAD:CORR:POW \"F:\\corr.csv\"", &PowerCorr,
       "1 1000000.000000 0.500000 2000000000.000000 -1.250000 3000000000.000000 2.000000", ":SENS:CORR:POW:DATA?",
       "+1.00000000000E+006,+5.00000000000E-001,+2.00000000000E+009,-1.25000000000E+000,+3.00000000000E+009,"
       "+2.00000000000E+000"},
  };
  for (const ReachRow& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(Ask(std::string(row.command) + ";*OPC?"), "+1");
    EXPECT_EQ(row.held(Ctrl()), row.state);
    EXPECT_EQ(Ask(row.query), row.answer);
    EXPECT_EQ(Ask("SYST:ERR?"), "+0,\"No error\"");
  }
  EXPECT_EQ(Ask(":MMEM:LOAD:CORR:POW \"F:\\missing.csv\";:SYST:ERR?").substr(0, 4), "-256");
  EXPECT_EQ(PowerCorr(Ctrl()), rows[6].state) << "a refused file leaves the table";
}

// ---- the PN test number ------------------------------------------------------------------

// Passes every command to the host execution it stands in front of and
// records the parameter words of each (id, words), on whichever thread
// runs the command.
class RecordingHost final : public AnaHw::IDspHost {
 public:
  explicit RecordingHost(AnaHw::IDspHost& inner) : inner_(inner) {}
  bool WriteParams(uint32_t count, const int32_t* src) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      written_.assign(src, src + count);
    }
    return inner_.WriteParams(count, src);
  }
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override {
    return inner_.ReadWords(firstWord, count, dst);
  }
  AnaHw::Status Run(uint32_t id, uint32_t paramCount) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      written_.resize(std::min<size_t>(written_.size(), paramCount));
      runs_.emplace_back(id, written_);
    }
    return inner_.Run(id, paramCount);
  }
  AnaHw::Status RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                      int32_t* results) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.emplace_back(id, std::vector<int32_t>(params, params + paramCount));
    }
    return inner_.RunEx(id, paramCount, params, resultCount, results);
  }
  bool PopEvent(uint32_t& word) override { return inner_.PopEvent(word); }

  // The parameter words of the runs of that command, oldest first.
  std::vector<std::vector<int32_t>> RunsOf(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<int32_t>> out;
    for (const auto& [run, words] : runs_)
      if (run == id) out.push_back(words);
    return out;
  }

 private:
  AnaHw::IDspHost& inner_;
  std::mutex mutex_;
  std::vector<int32_t> written_;
  std::vector<std::pair<uint32_t, std::vector<int32_t>>> runs_;
};

// DIAG:MISC:PN:TEST over the socket: a number that rounds (+0.5,
// truncated) to 98 or 99 never reaches the DSP; one that rounds into
// 0..97 reaches it as given, not rounded.
TEST_F(MeasCtrlRegistry, ThePnTestNumberReachesTheDspUnroundedAndNeverAsNinetyEightOrNine) {
  Start(true);
  AnaHw::IDspHost* host = AnaHw::PublishedDspHost(Context());
  ASSERT_NE(host, nullptr);
  RecordingHost recorder(*host);
  AnaHw::DspHostScope scope(Context(), recorder);
  constexpr uint32_t kRunPnTest = 0x1400051;
  struct Row {
    const char* number;
    std::optional<double> sent;
  };
  const Row rows[] = {{"98", std::nullopt},  {"99.4", std::nullopt}, {"97.5", std::nullopt},
                      {"-0.7", -0.7},        {"4.7", 4.7},           {"97.4", 97.4}};
  size_t runs = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(Ask(std::string(":DIAG:MISC:PN:TEST ") + row.number + ";*OPC?"), "+1");
    const std::vector<std::vector<int32_t>> sent = recorder.RunsOf(kRunPnTest);
    ASSERT_EQ(sent.size(), runs + (row.sent ? 1 : 0));
    runs = sent.size();
    if (!row.sent) continue;
    ASSERT_EQ(sent.back().size(), 2u);
    double value = 0;
    std::memcpy(&value, sent.back().data(), sizeof value);
    EXPECT_EQ(value, *row.sent);
  }
  EXPECT_EQ(Ask("SYST:ERR?"), "+0,\"No error\"");
}

// ---- shutdown -------------------------------------------------------------------------

// Board events still queued when the program ends reach a controller whose
// event thread runs until Close, after the main window and the UI
// dispatcher are gone: they drop without a broken invariant. The thread
// takes one word a pass, so a long queue outlasts the windows' end.
TEST_F(MeasCtrlRegistry, ShutdownWithEventsPendingEndsCleanly) {
  Start(true);
  for (int i = 0; i < 64; ++i) Board().PushEvent(i % 3 == 2 ? 0x4200u : 0x4100u);
  ::testing::internal::CaptureStderr();
  End();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("Assertion failed"), std::string::npos) << errors;
  EXPECT_TRUE(asked.exits.empty());
}

}  // namespace
