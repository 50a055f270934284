#pragma once
// A measurement controller on the simulated board stack: BoardSim (host
// commands unless asked otherwise), the real board
// controllers, a controller whose own DSP commands go to a recording
// transport, a scripted clock, a recorded board question and a recording
// event sink. Start runs Init, SetAnaAccess and Open as start-up does.
//
// Thread: the test's.
#include <memory>
#include <string>
#include <vector>

#include "board_sim.h"
#include "cal_files.h"
#include "hw/analog/BoardControllerFactory.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "kelvo_rig.h"
#include "kelvosim/kelvo_sim.h"
#include "recording_dsp.h"
#include "recording_events.h"
#include "stx/assert.h"
#include "win/win.h"

namespace torva::test {

// Time moves only when the controller sleeps; the sleeps are recorded.
class ScriptedClock final : public AnaHw::IMeasClock {
 public:
  double Now() override { return now; }
  void SleepUntil(double seconds) override {
    sleeps.push_back(seconds - now);
    if (seconds > now) now = seconds;
  }
  double now = 100.0;
  std::vector<double> sleeps;
};

class MeasCtrlRig {
 public:
  explicit MeasCtrlRig(BoardSim::Commands commands = BoardSim::Commands::kOnHost) : sim_(commands) {
    AnaHw::MeasCtrlEnv env;
    env.transport = &dsp;
    env.clock = clock;
    env.ask = [this](const std::string& text, const char* caption) {
      questions.push_back(std::string(caption) + ": " + text);
      return answer;
    };
    env.exitProcess = [this](int code) { exits.push_back(code); };
    ctrl = std::make_unique<CMeasCtrl>(std::move(env));
  }
  ~MeasCtrlRig() {
    if (opened_) STX_VERIFY_MSG(SUCCEEDED(ctrl->Close()), "the rig's controller closes");
  }
  MeasCtrlRig(const MeasCtrlRig&) = delete;
  MeasCtrlRig& operator=(const MeasCtrlRig&) = delete;

  void Start() {
    const std::wstring home = sim_.Home().Path().wstring();
    // The boards' firmware and factory calibration, as the program gives
    // the simulated boards: without them a board neither starts nor
    // presets.
    STX_VERIFY_MSG(WriteBoardFactoryData(sim_.Home().Path(), a3Firmware).empty(),
                   "the rig writes the boards' firmware and factory calibration");
    STX_VERIFY_MSG(SUCCEEDED(ctrl->Init(home.c_str(), home.c_str(), home.c_str())), "the rig's controller starts");
    STX_VERIFY_MSG(SUCCEEDED(ctrl->SetAnaAccess(&sim_.Access())), "the rig's controller takes the boards");
    STX_VERIFY_MSG(SUCCEEDED(ctrl->Open(&events)), "the rig's controller opens");
    opened_ = true;
  }
  void WriteUnityCalibration() { WriteUnityCalFiles(sim_.Home().Path()); }
  // Plugs a programmed downconverter whose commands are recorded; the
  // controller finds it when Start opens it.
  RecordingFirmware& PlugAccessory() {
    bus_ = std::make_unique<KelvoSim::SimulatedBus>();
    accessory_ = bus_->Plug(true);
    recorder_ = std::make_shared<RecordingFirmware>(accessory_.firmware);
    accessory_.accessory->SetCommandHandler(recorder_);
    bus_->WaitIdle();
    return *recorder_;
  }
  // A plugged downconverter, the controller started and its input routed
  // through it with the external mixer setting mixer (0: band code 2,
  // 6: band code 8).
  void StartBehindDownconverter(int mixer) {
    PlugAccessory();
    Start();
    STX_VERIFY_MSG(SUCCEEDED(ctrl->SetDconvState(true)) && SUCCEEDED(ctrl->SetDconvInput(1)) &&
                       SUCCEEDED(ctrl->SetDconvMExternal(mixer)),
                   "the rig's input goes through the downconverter");
  }
  BoardSim& Sim() { return sim_; }

 private:
  BoardSim sim_;
  std::unique_ptr<KelvoSim::SimulatedBus> bus_;
  KelvoSim::PluggedAccessory accessory_;
  std::shared_ptr<RecordingFirmware> recorder_;
  AnaHw::CBoardControllerFactory factory_;
  AnaHw::HwControllersScope hw_{sim_.Context(), false, &factory_};
  bool opened_ = false;

 public:
  // Without it (set before Start) the A3 does not start: it neither resets
  // nor hands over records.
  bool a3Firmware = true;
  RecordingDspCmdIf dsp;
  std::shared_ptr<ScriptedClock> clock = std::make_shared<ScriptedClock>();
  std::vector<std::string> questions;
  int answer = IDOK;
  std::vector<int> exits;
  RecordingEvents events;
  std::unique_ptr<CMeasCtrl> ctrl;
};

}  // namespace torva::test
