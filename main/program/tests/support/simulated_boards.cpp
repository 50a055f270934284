#include "support/simulated_boards.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiWnd.h"
#include "anapci/IanaAccess.h"
#include "anapci/anapci.h"
#include "anapci/sim/a3_firmware.h"
#include "anapci/sim/sim_home.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a21dsp/DspHostFaults.h"
#include "hw/analog/a21dsp/meas/MeasDspGen.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IDspHost.h"
#include "hw/analog/common/IgnoreResult.h"
#include "program/BoardSimFactory.h"
#include "program/Cbrell_instances.h"
#include "support/gated_hardware.h"
#include "support/registry_fixture.h"
#include "telsock/LanPorts.h"
#include "win/win.h"

namespace apptest {
namespace {

// The program's own share of its waits on the simulated boards
// (board_sim_time_scale's default, 1 %).
constexpr double kTimeScale = 0.01;

// The DSP commands' rows of an id and entry.
const AnaHw::Meas::CommandRow* RowOf(std::uint32_t id, bool extended) {
  for (const AnaHw::Meas::CommandRow& row : AnaHw::Meas::CommandTable())
    if (row.id == id && (std::string_view(row.entry).rfind("extended", 0) == 0) == extended) return &row;
  return nullptr;
}

// The program's controllers with the downconverter's behind the gate.
class GatedFactory final : public AnaHw::IHwControllerFactory {
 public:
  GatedFactory(std::unique_ptr<AnaHw::IHwControllerFactory> inner, IHardwareGate& gate)
      : inner_(std::move(inner)), gate_(gate) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return inner_->CreateMeasCtrl(); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return inner_->CreateA1Ctrl(); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return inner_->CreateA2Ctrl(); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return inner_->CreateA3Ctrl(); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return inner_->CreateA4Ctrl(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return inner_->CreateA6Ctrl(); }
  std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl() override {
    std::unique_ptr<IKelvoCtrl> made = inner_->CreateKelvoCtrl();
    return made ? MakeGatedKelvoCtrl(std::move(made), gate_) : nullptr;
  }

 private:
  std::unique_ptr<AnaHw::IHwControllerFactory> inner_;
  IHardwareGate& gate_;
};

AnaHw::DspFault FaultOf(CommandFaults::Verdict verdict) {
  return verdict == CommandFaults::Verdict::kShort ? AnaHw::DspFault::kShort : AnaHw::DspFault::kFail;
}

}  // namespace

// ---- the commands and their faults ---------------------------------------------------

bool BoardCommand::CanAnswerShort() const {
  return family == Family::kDsp && !extended && AnaHw::CanAnswerShort(id);
}

std::string BoardCommand::Name() const {
  if (family == Family::kBoardAccess) return "board access " + operation;
  if (family == Family::kDownconverter) return "downconverter " + operation;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(id));
  const AnaHw::Meas::CommandRow* row = RowOf(id, extended);
  std::string name = row ? std::string(row->builder) + " " + hex : hex;
  return extended ? name + " (extended)" : name;
}

void CommandFaults::StartRecording() {
  std::scoped_lock lock(mutex_);
  calls_.clear();
  recording_ = true;
}

std::map<BoardCommand, int> CommandFaults::StopRecording() {
  std::scoped_lock lock(mutex_);
  recording_ = false;
  return std::exchange(calls_, {});
}

void CommandFaults::Arm(const CellFault& fault) {
  std::scoped_lock lock(mutex_);
  armed_ = fault;
  seen_ = 0;
  met_ = false;
}

bool CommandFaults::Disarm() {
  std::scoped_lock lock(mutex_);
  armed_.reset();
  return met_;
}

CommandFaults::Verdict CommandFaults::Meet(const BoardCommand& command) {
  std::unique_lock lock(mutex_);
  if (recording_) ++calls_[command];
  if (!armed_ || armed_->command != command) return Verdict::kPass;
  ++seen_;
  if (armed_->calls == FaultCalls::kSecond && seen_ != 2) return Verdict::kPass;
  met_ = true;
  if (armed_->kind == FaultKind::kLate) {
    // Other threads' commands go on meanwhile.
    lock.unlock();
    std::this_thread::sleep_for(kLateBy);
    return Verdict::kPass;
  }
  return armed_->kind == FaultKind::kShort ? Verdict::kShort : Verdict::kFail;
}

bool CommandFaults::Fails(Hardware hardware, const char* operation) {
  BoardCommand command;
  command.family = hardware == Hardware::kDownconverter ? BoardCommand::Family::kDownconverter
                                                        : BoardCommand::Family::kBoardAccess;
  command.operation = operation;
  return Meet(command) != Verdict::kPass;
}

// ---- the registry's parts ------------------------------------------------------------

// The program's parts, but for the controllers: the program's behind the
// simulated downconverter of the board simulation, whose controller passes
// the gate.
class SimulatedBoards::Parts final : public ProgramParts {
 public:
  Parts(CommandFaults& faults, AnapciSim::SimBoard& board) : faults_(faults), board_(board) {}
  std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory() override {
    auto simulated = BrellParts::MakeSimulatedDownconverterFactory(
        Program().CreateHwControllerFactory(), board_.TimeScale(),
        [board = &board_](AnapciSim::SimConverter converter) { board->SetConverter(std::move(converter)); });
    return std::make_unique<GatedFactory>(std::move(simulated), faults_);
  }

 private:
  CommandFaults& faults_;
  AnapciSim::SimBoard& board_;
};

// The host execution behind the faults: a command the faults meet runs
// through the simulation's own faulty host (AnaHw::CFaultyDspHost).
class SimulatedBoards::Host final : public AnaHw::IDspHost {
 public:
  Host(AnaHw::IDspHost& inner, CommandFaults& faults) : inner_(inner), faults_(faults) {}
  bool WriteParams(std::uint32_t count, const std::int32_t* src) override { return inner_.WriteParams(count, src); }
  bool ReadWords(std::uint32_t firstWord, std::uint32_t count, std::int32_t* dst) override {
    return inner_.ReadWords(firstWord, count, dst);
  }
  AnaHw::Status Run(std::uint32_t id, std::uint32_t paramCount) override {
    const CommandFaults::Verdict verdict = faults_.Meet(BoardCommand{BoardCommand::Family::kDsp, id, false, {}});
    if (verdict == CommandFaults::Verdict::kPass) return inner_.Run(id, paramCount);
    AnaHw::CFaultyDspHost faulty(inner_, AnaHw::DspFaultTarget{id, true, false}, FaultOf(verdict));
    return faulty.Run(id, paramCount);
  }
  AnaHw::Status RunEx(std::uint32_t id, std::uint32_t paramCount, const std::int32_t* params,
                      std::uint32_t resultCount, std::int32_t* results) override {
    const CommandFaults::Verdict verdict = faults_.Meet(BoardCommand{BoardCommand::Family::kDsp, id, true, {}});
    if (verdict == CommandFaults::Verdict::kPass) return inner_.RunEx(id, paramCount, params, resultCount, results);
    AnaHw::CFaultyDspHost faulty(inner_, AnaHw::DspFaultTarget{id, false, true}, FaultOf(verdict));
    return faulty.RunEx(id, paramCount, params, resultCount, results);
  }
  bool PopEvent(std::uint32_t& word) override { return inner_.PopEvent(word); }

 private:
  AnaHw::IDspHost& inner_;
  CommandFaults& faults_;
};

// ---- the registry ----------------------------------------------------------------------

SimulatedBoards::SimulatedBoards(CommandFaults& faults) : faults_(faults) { Start(); }

SimulatedBoards::~SimulatedBoards() { End(); }

// What the program's start does on the simulated boards (the board
// simulation's settings at their defaults, the accessory plugged in),
// then the raw socket port on a free port.
void SimulatedBoards::Start() {
  namespace fs = std::filesystem;
  std::ofstream(home_ / "ana_cfg.xml") << "<xml_db><ANA_DSPCMD_TEST_MODE><d>1</d></ANA_DSPCMD_TEST_MODE></xml_db>";
  brell_conf_open();
  const bool saved = brell_conf_set_bool(BrellConfKeys::kKelvoSim, true);
  brell_conf_close();
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path();
  std::string problems;
  AnapciSim::FillMissingFiles(AnapciSim::FactorySetFolder(program), home_ / "D", problems);
  const bool firmware = AnapciSim::WriteA3Firmware(home_ / "a3", AnapciSim::A3KindOf(AnapciSim::kDefaultLayout[0]));
  if (!saved || !problems.empty() || !firmware) {
    problem_ = "the home could not be made: " + problems;
    return;
  }
  sim_.Board().SetTimeScale(kTimeScale);
  sim_.Board().SetSource(AnapciSim::SimCarrier{});
  sim_.Board().SetReceiverMeasures(true);
  SetAnapciServer(&sim_);
  parts_ = std::make_unique<Parts>(faults_, sim_.Board());
  BrellScpi::ResetExecutorRegistry();
  registry_ = std::make_unique<Cbrell_instances>(*parts_, false);
  registry_->InitInstance(nullptr, false, true, true, "D:\\.");
  registry_->Publish();
  AnaHw::IDspHost* inner = AnaHw::PublishedDspHost(registry_->Context());
  LanSessionPool* pool = registry_->Context().socket;
  if (!inner || !pool) {
    problem_ = "the registry has no host execution or raw socket port";
    return;
  }
  host_ = std::make_unique<Host>(*inner, faults_);
  hostScope_ = std::make_unique<AnaHw::DspHostScope>(registry_->Context(), *host_);
  // The measurement controller's board access passes the gate; what it
  // publishes goes back to the board's own.
  IMeasCtrl* ctrl = nullptr;
  IanaAccess* board = GetAnaAccess();
  if (FAILED(GetMeasCtrl(&ctrl)) || !ctrl || !board) {
    problem_ = "the measurement controller has no board access";
    return;
  }
  access_ = MakeGatedAccess(*board, faults_);
  AnaHw::IgnoreResult(ctrl->SetAnaAccess(access_.get()), AnaHw::Unchecked::kAlwaysOk);
  PublishAnaAccess(board);
  pool->SetListenPort(0);
  if (!pool->Enable() || !client_.Connect(pool->ListeningPort())) problem_ = "no client on the raw socket port";
}

void SimulatedBoards::End() {
  client_.Close();
  hostScope_.reset();
  if (registry_) {
    registry_->Context().registry = nullptr;
    registry_->Shutdown();
    registry_.reset();
    // The main window's end posted the quit message: take it out.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  host_.reset();
  SetAnapciServer(nullptr);
}

void SimulatedBoards::SetSource(const AnapciSim::SimCarrier& carrier) { sim_.Board().SetSource(carrier); }

std::vector<std::uint16_t> SimulatedBoards::Registers() {
  std::vector<std::uint16_t> registers;
  registers.reserve(AnapciSim::kSlots * AnapciSim::kRegisters);
  const AnapciSim::SimBoard& board = sim_.Board();
  for (int slot = 1; slot <= AnapciSim::kSlots; ++slot)
    for (int reg = 0; reg < AnapciSim::kRegisters; ++reg) registers.push_back(board.Register(slot, reg));
  return registers;
}

// The client reads on a thread of its own; meanwhile this thread serves
// the program as its UI thread.
std::optional<std::string> SimulatedBoards::Ask(const std::string& query, std::chrono::milliseconds limit) {
  if (!client_.Send(query + "\n")) return std::nullopt;
  auto answer = std::async(std::launch::async, [this, limit] { return client_.ReadLine(limit); });
  MSG msg;
  do {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  } while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
  std::optional<std::string> line = answer.get();
  if (line && !line->empty() && line->back() == '\n') line->pop_back();
  return line;
}

}  // namespace apptest
